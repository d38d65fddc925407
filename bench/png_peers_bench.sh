#!/usr/bin/env bash
# PNG at the slower levels against the PNG optimisers, in one run,
# interleaved, medians (and ranges) of RUNS runs (5 by default): for a
# photo-like 24-bit picture, a 32-bit sprite with alpha and an 8-bit
# paletted one (1280x720, make_bench_data's pictures), the time and the
# bytes of
#   `miroha convert -f png -l L` for L = 9, 10, 11, 12 (one process a file),
#   zopflipng with its defaults and `optipng -o2` (Debian's zopfli and
#   optipng), both on miroha's -l 9 file, and ImageMagick's convert at its
#   level 9 with adaptive filtering from the same pixels;
#   with BASE= naming an earlier miroha, its -l 9 and -l 12 too;
# and a check (Pillow) that every file holds the same pixels as -l 9's.
# Bytes count the IDAT chunks (the image data) and the whole file.
# Usage: bench/png_peers_bench.sh; CPUS= pins everything (taskset -c).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-5}
bin=$PWD/build/bin
base=${BASE:-}
scratch=${SCRATCH:-/dev/shm/miroha-png-peers-bench}
data=$PWD/build/bench-png-peers
pin=()
[ -n "${CPUS:-}" ] && pin=(taskset -c "$CPUS")
for tool in zopflipng optipng /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "needs $tool (scripts/setup.sh installs it)"; exit 1; }
done
magick=$([ -x /usr/bin/convert ] && echo /usr/bin/convert || echo convert)
[ -f "$data/pictures/pic3.grp" ] || "$bin/make_bench_data" "$data" 1 4 1 1 >/dev/null
rm -rf "$scratch"; mkdir -p "$scratch"

# Seconds of one run.
timed() {
  local start end
  start=$(date +%s%N)
  "${pin[@]}" "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo "scale=4; ($end - $start) / 1000000000" | bc -l
}
summary() { sort -g | awk '{a[NR]=$1} END {printf "%.3f (%.3f-%.3f)", a[int((NR+1)/2)], a[1], a[NR]}'; }
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
idat() {
  /usr/bin/python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
at, total = 8, 0
while at + 12 <= len(data):
    length, kind = struct.unpack(">I4s", data[at:at + 8])
    if kind == b"IDAT":
        total += length
    at += 12 + length
print(total)
PY
}
samePixels() {
  /usr/bin/python3 - "$@" <<'PY'
import sys
from PIL import Image
def pixels(path):
    image = Image.open(path)
    return image.convert("RGBA").tobytes()
first = pixels(sys.argv[1])
print("same" if all(pixels(p) == first for p in sys.argv[2:]) else "DIFFER")
PY
}

# picture: its file, what it is
pictures=(pic0 pic2 pic3)
declare -A what=([pic0]="photo-like 24-bit" [pic2]="sprite 32-bit" [pic3]="paletted 8-bit")
declare -A samples
for picture in "${pictures[@]}"; do
  in=$data/pictures/$picture.grp
  dir=$scratch/$picture
  mkdir -p "$dir"
  # The inputs of the optimisers: our -l 9 file, and a BMP for ImageMagick.
  "$bin/miroha" convert -q -f png -l 9 -o "$dir/nine" "$in"
  "$bin/miroha" convert -q -f bmp -o "$dir/bmp" "$in"
  nine=$(find "$dir/nine" -name '*.png')
  bmp=$(find "$dir/bmp" -name '*.bmp')
  case $picture in
    pic2) layout=PNG32 ;;
    pic3) layout=PNG8 ;;
    *) layout=PNG24 ;;
  esac
  for _ in $(seq "$runs"); do
    for level in 9 10 11 12; do
      rm -rf "$dir/l$level"
      samples[$picture/l$level]+="$(timed "$bin/miroha" convert -q -f png -l "$level" -o "$dir/l$level" "$in") "
    done
    if [ -n "$base" ]; then
      for level in 9 12; do
        rm -rf "$dir/b$level"
        samples[$picture/b$level]+="$(timed "$base" convert -q -f png -l "$level" -o "$dir/b$level" "$in") "
      done
    fi
    samples[$picture/zopflipng]+="$(timed zopflipng -y "$nine" "$dir/zopflipng.png") "
    rm -f "$dir/optipng.png"
    samples[$picture/optipng]+="$(timed optipng -o2 -quiet -out "$dir/optipng.png" "$nine") "
    samples[$picture/magick]+="$(timed "$magick" "$bmp" -strip -define png:compression-level=9 \
      -define png:compression-filter=5 "$layout:$dir/magick.png") "
  done
done

echo "PNG, seconds (median and range of $runs interleaved runs, one process a file)" \
  "${CPUS:+under taskset -c $CPUS}; bytes of the image data (IDAT) and of the file"
printf '%-19s %-12s %24s %10s %10s %8s %8s\n' picture writer seconds "IDAT B" "file B" \
  "/zopfli" "t/zopfli"
for picture in "${pictures[@]}"; do
  dir=$scratch/$picture
  writers=(l9 l10 l11 l12)
  [ -n "$base" ] && writers+=(b9 b12)
  writers+=(zopflipng optipng magick)
  zf=$dir/zopflipng.png
  zt=$(printf '%s\n' ${samples[$picture/zopflipng]} | median)
  files=()
  for writer in "${writers[@]}"; do
    case $writer in
      l*|b*) file=$(find "$dir/$writer" -name '*.png') ;;
      *) file=$dir/$writer.png ;;
    esac
    files+=("$file")
    t=$(printf '%s\n' ${samples[$picture/$writer]} | median)
    printf '%-19s %-12s %24s %10s %10s %8.3f %8.2f\n' "${what[$picture]}" "$writer" \
      "$(printf '%s\n' ${samples[$picture/$writer]} | summary)" "$(idat "$file")" \
      "$(stat -c %s "$file")" "$(echo "$(idat "$file") / $(idat "$zf")" | bc -l)" \
      "$(echo "$t / $zt" | bc -l)"
  done
  echo "  pixels of every file against -l 9's: $(samePixels "${files[@]}")"
done
echo "(l9..l12: this miroha's levels; b9, b12: BASE's; optipng -o2 and zopflipng start from l9's file)"
rm -rf "$scratch"
