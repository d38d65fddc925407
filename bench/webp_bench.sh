#!/usr/bin/env bash
# Lossless WebP output against its peers, in one run:
#   whole conversions: miroha convert -f webp (at the default level 9, and at
#                  12, the slowest) against -f png -l 9 of one archive of six pictures
#                  (photo-like, drawn and translucent, at 1280x720 and
#                  2048x2048, as BMP entries): medians of RUNS runs of the
#                  time, the bytes of the pictures written, and the peak
#                  resident memory of a run with -j 1 beside what the walk
#                  reserves for the largest picture
#   one picture:   build/bin/webp_bench, our encoder against cwebp -lossless
#                  -exact -z at the same effort on the same pixels (medians,
#                  ratios of the times and the sizes)
# Usage: bench/webp_bench.sh [webp_bench arguments] ; RUNS=3 by default.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-3}
bin=build/bin
[ -x $bin/miroha ] && [ -x $bin/webp_bench ] || { echo "build first (scripts/setup.sh)"; exit 1; }
command -v cwebp >/dev/null || { echo "cwebp is missing (scripts/setup.sh installs webp)"; exit 1; }

if [ -n "${MIROHA_BENCH_DIR:-}" ]; then
  base=$MIROHA_BENCH_DIR
elif [ -d /dev/shm ] && [ -w /dev/shm ]; then
  base=/dev/shm
else
  base=/tmp
fi
work=$(mktemp -d "$base/miroha-webp-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
pictures=$($bin/webp_bench archive "$work/pictures.pak")
echo "pictures (the walk's reservation for each):"
echo "$pictures" | sed 's/^/  /'
largest=$(echo "$pictures" | sed 's/.*reserved \([0-9.]*\) MiB.*/\1/' | sort -g | tail -1)

# Seconds taken by a command writing below $work/out, emptied first.
timed() {
  rm -rf "$work/out"
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
bytesOf() { find "$work/out" -type f -name "*.$1" -printf '%s\n' | awk '{s+=$1} END {print s+0}'; }

declare -A seconds bytes peak
measure() {  # name, extension, convert arguments...
  local name=$1 extension=$2; shift 2
  local samples=()
  for _ in $(seq "$runs"); do samples+=("$(timed $bin/miroha convert -q -o "$work/out" "$@")"); done
  seconds[$name]=$(printf '%s\n' "${samples[@]}" | median)
  bytes[$name]=$(bytesOf "$extension")
  rm -rf "$work/out"
  /usr/bin/time -o "$work/rss" -f '%M' $bin/miroha convert -q -j 1 -o "$work/out" "$@" \
    >/dev/null 2>&1
  peak[$name]=$(($(tail -1 "$work/rss") / 1024))
}
measure png9 png -f png -l 9 "$work/pictures.pak"
measure webp9 webp -f webp "$work/pictures.pak"
measure webp12 webp -f webp -l 12 "$work/pictures.pak"

echo
echo "whole conversions of the archive ($(nproc) CPUs, medians of $runs runs; peak memory with -j 1," \
  "the largest picture reserved $largest MiB):"
printf '  %-16s %9s %11s %9s %10s %9s\n' format seconds bytes "time/png" "bytes/png" "peak MiB"
for name in png9 webp9 webp12; do
  case $name in png9) label="png -l 9" ;; webp9) label="webp (-l 9)" ;; webp12) label="webp -l 12" ;; esac
  printf '  %-16s %9.3f %11d %9.2f %10.4f %9d\n' "$label" "${seconds[$name]}" "${bytes[$name]}" \
    "$(echo "${seconds[$name]} / ${seconds[png9]}" | bc -l)" \
    "$(echo "${bytes[$name]} / ${bytes[png9]}" | bc -l)" "${peak[$name]}"
done

echo
MIROHA_BENCH_DIR=$work $bin/webp_bench --benchmark_color=false "$@" 2>&1 |
  sed -n '/^One picture to a lossless WebP file/,$p'
