#!/usr/bin/env bash
# The browser telling every row of an archive (browser_bench --tell, offscreen:
# seconds from opening it until every row of its tree, scrolled through, is
# told) and the peak resident memory of that run (/usr/bin/time), medians and
# ranges of RUNS interleaved runs (5 by default), on:
#   16 pictures of 4096x2048 at 24 bits (made with Pillow, encoded with
#   `miroha grp encode` and packed, as mount_memory.sh makes them);
#   COUNT photo-like 1280x720 packed pictures (make_bench_data's grp.pak);
#   ENTRIES small entries (make_bench_data's many.pak; ENTRIES=0 leaves them
#   out: scrolling through 200 000 rows takes about a minute a run).
# Each run also pinned to two processors (taskset -c 0,1: two telling
# workers, as the browser had before it told on every processor), and with
# BASE= naming an earlier browser_bench, that one too.
# Usage: bench/browser_telling_bench.sh   (COUNT=200 ENTRIES=200000)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-5}
bin=$PWD/build/bin
count=${COUNT:-200}
entries=${ENTRIES:-200000}
base=${BASE:-}
data=$PWD/build/bench-browser-telling
for tool in miroha make_bench_data browser_bench; do
  [ -x "$bin/$tool" ] || { echo "build first (scripts/setup.sh)"; exit 1; }
done
mkdir -p "$data"
if [ ! -f "$data/large.pak" ]; then
  mkdir -p "$data/bmp" "$data/large"
  /usr/bin/python3 - "$data/bmp" <<'PY'
import sys
from PIL import Image
w, h = 4096, 2048
for i in range(16):
    g = Image.linear_gradient('L').resize((w, h))
    Image.merge('RGB', (g, g.rotate(90 * (i % 4)).resize((w, h)),
                        Image.new('L', (w, h), 16 * i % 256))).save(f"{sys.argv[1]}/p{i:02d}.bmp")
PY
  for f in "$data"/bmp/*.bmp; do
    "$bin/miroha" grp encode --force "$f" "$data/large/$(basename "${f%.bmp}").grp" >/dev/null
  done
  "$bin/miroha" pack -o "$data/large.pak" "$data/large" >/dev/null
  rm -rf "$data/bmp"
fi
[ -f "$data/$count/grp.pak" ] || "$bin/make_bench_data" "$data/$count" 1 "$count" 1 1 >/dev/null
archives=("$data/large.pak" "$data/$count/grp.pak")
if [ "$entries" -gt 0 ]; then
  [ -f "$data/small-$entries/many.pak" ] ||
    "$bin/make_bench_data" "$data/small-$entries" 1 1 "$entries" 1 >/dev/null
  archives+=("$data/small-$entries/many.pak")
fi
export QT_QPA_PLATFORM=offscreen
summary() { sort -g | awk '{a[NR]=$1} END {printf "%.3f (%.3f-%.3f)", a[int((NR+1)/2)], a[1], a[NR]}'; }
whole() { sort -g | awk '{a[NR]=$1} END {printf "%d (%d-%d)", a[int((NR+1)/2)], a[1], a[NR]}'; }
rss=$(mktemp)
trap 'rm -f "$rss"' EXIT
programs=(now "$bin/browser_bench" two "taskset -c 0,1 $bin/browser_bench")
[ -n "$base" ] && programs+=(base "$base" "base-two" "taskset -c 0,1 $base")
for archive in "${archives[@]}"; do
  declare -A seconds=() peaks=()
  for _ in $(seq "$runs"); do
    for ((p = 0; p < ${#programs[@]}; p += 2)); do
      label=${programs[p]}
      # shellcheck disable=SC2086
      told=$(/usr/bin/time -o "$rss" -f '%M' ${programs[p + 1]} --tell "$archive" 2>/dev/null)
      seconds[$label]+="$told "
      peaks[$label]+="$(($(tail -n 1 "$rss") / 1024)) "
    done
  done
  echo "$(basename "$(dirname "$archive")")/$(basename "$archive"): seconds and peak MiB, median (range) of $runs runs"
  for ((p = 0; p < ${#programs[@]}; p += 2)); do
    label=${programs[p]}
    printf '  %-9s %s s  %s MiB\n' "$label" "$(printf '%s\n' ${seconds[$label]} | summary)" \
      "$(printf '%s\n' ${peaks[$label]} | whole)"
  done
  unset seconds peaks
done
