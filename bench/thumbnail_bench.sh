#!/usr/bin/env bash
# miroha thumbnail against `miroha convert -f png` of the same 1280x720 GRP
# pictures (24, 32 with alpha, and 8 bits), and of an archive of them: the
# median, fastest and slowest wall time of RUNS runs of each whole command,
# in milliseconds, and the thumbnail's median as a share of the
# conversion's; and, for the single pictures, ImageMagick's convert making
# the same 256-pixel thumbnail from the picture as a BMP file (the decoding
# done for it beforehand). A file manager waits for one thumbnail per
# picture in view.
# Usage: bench/thumbnail_bench.sh ; RUNS=21 by default. Run it on an idle
# machine (or under taskset) for steady figures.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-21}
bin=build/bin
[ -x $bin/miroha ] && [ -x $bin/make_bench_data ] || { echo "build first (scripts/setup.sh)"; exit 1; }
if [ -d /dev/shm ] && [ -w /dev/shm ]; then base=/dev/shm; else base=/tmp; fi
work=$(mktemp -d "$base/miroha-thumbnail-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Four pictures: 24, 24, 32 and 8 bits; no raw or small entries.
$bin/make_bench_data "$work/data" 0 4 1 1 >/dev/null

# Milliseconds of `"$@"`, each run in an emptied output directory.
times() {
  local i start end
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/out" && mkdir "$work/out"
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    end=$(date +%s%N)
    echo "scale=3; ($end - $start) / 1000000" | bc
  done | sort -g | awk '{a[NR]=$1} END {printf "%s %s %s\n", a[int((NR+1)/2)], a[1], a[NR]}'
}

printf '%-36s %10s %10s %10s %8s\n' "input, command" "median ms" "fastest" "slowest" "share"
for input in pictures/pic0.grp:"24 bits" pictures/pic2.grp:"32 bits, alpha" \
  pictures/pic3.grp:"8 bits" grp.pak:"archive of 4"; do
  file=$work/data/${input%%:*}
  label=${input#*:}
  read -r convert cfast cslow < <(times $bin/miroha convert -q -f png -o "$work/out" "$file")
  for size in 256 1024; do
    read -r median fast slow < <(times $bin/miroha thumbnail -s $size "$file" "$work/out/t.png")
    printf '%-36s %10s %10s %10s %7.0f%%\n' "$label, thumbnail -s $size" "$median" "$fast" "$slow" \
      "$(echo "100 * $median / $convert" | bc -l)"
  done
  printf '%-36s %10s %10s %10s %8s\n' "$label, convert -f png" "$convert" "$cfast" "$cslow" "100%"
  if [ "${file%.grp}" != "$file" ]; then
    rm -rf "$work/bmp" && $bin/miroha convert -q -o "$work/bmp" "$file"
    bmp=$(find "$work/bmp" -name '*.bmp' | head -1)
    read -r median fast slow < <(times convert "$bmp" -thumbnail 256x256 "$work/out/t.png")
    printf '%-36s %10s %10s %10s %7.0f%%\n' "$label, ImageMagick from BMP" "$median" "$fast" \
      "$slow" "$(echo "100 * $median / $convert" | bc -l)"
  fi
done
