#!/usr/bin/env bash
# Whole conversions against their peers, in one run, medians of RUNS runs:
#   raw entries:   miroha convert of an archive of ~300 MB of plain entries
#                  against tar extracting the same entries into a fresh directory
#   GRP pictures:  miroha convert of 40 packed 1280x720 pictures to BMP against
#                  a loop that expands the same LZSS data and writes each bitmap
#                  with one write
#   many entries:  time per entry for 5000 and 20000 small entries in one
#                  directory (flat cost per file)
#   memory:        peak resident size while converting the raw archive
# Usage: bench/convert_bench.sh [raw MB, default 300] ; RUNS=5 by default.
set -euo pipefail
cd "$(dirname "$0")/.."
rawMb=${1:-300}
runs=${RUNS:-5}
bin=build/bin
data=build/bench-data-$rawMb
scratch=${SCRATCH:-build/bench-scratch}
[ -x $bin/miroha ] && [ -x $bin/make_bench_data ] && [ -x $bin/grp_peer ] || {
  echo "build first (scripts/setup.sh)"; exit 1; }

if [ ! -f "$data/raw.pak" ]; then
  $bin/make_bench_data "$data" "$rawMb" 40 5000
  tar -cf "$data/raw.tar" -C "$data" raw
  $bin/make_bench_data "$data/many20k" 1 1 20000 >/dev/null
fi

# Seconds taken by a command, run after emptying the scratch directory.
timed() {
  rm -rf "$scratch"; mkdir -p "$scratch"; sync
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
bytesBelow() { du -sb --apparent-size "$1" | cut -f1; }

declare -A results
measure() {  # name, command...
  local name=$1; shift
  local samples=()
  for _ in $(seq "$runs"); do samples+=("$(timed "$@")"); done
  results[$name]=$(printf '%s\n' "${samples[@]}" | median)
}

measure miroha_raw $bin/miroha convert -o "$scratch" "$data/raw.pak"
rawOut=$(bytesBelow "$scratch")
measure tar_raw tar -xf "$data/raw.tar" -C "$scratch"
measure miroha_grp $bin/miroha convert -o "$scratch" "$data/grp.pak"
grpOut=$(bytesBelow "$scratch")
measure peer_grp $bin/grp_peer "$data/grp" "$scratch/peer"
peerOut=$(bytesBelow "$scratch")
measure many5k $bin/miroha convert -o "$scratch" "$data/many.pak"
measure many20k $bin/miroha convert -o "$scratch" "$data/many20k/many.pak"

rm -rf "$scratch"; mkdir -p "$scratch"
/usr/bin/time -o "$scratch.rss" -f '%M' $bin/miroha convert -o "$scratch" "$data/raw.pak" >/dev/null 2>&1
peak=$(tail -1 "$scratch.rss"); rm -f "$scratch.rss"
rm -rf "$scratch"

mb() { echo "scale=1; $1 / 1048576 / $2" | bc -l; }
printf 'raw entries (%s MB written): miroha %.3f s (%s MB/s), tar %.3f s (%s MB/s), ratio %.2f (target <= 1.10)\n' \
  "$((rawOut / 1048576))" "${results[miroha_raw]}" "$(mb "$rawOut" "${results[miroha_raw]}")" \
  "${results[tar_raw]}" "$(mb "$rawOut" "${results[tar_raw]}")" \
  "$(echo "${results[miroha_raw]} / ${results[tar_raw]}" | bc -l)"
printf 'GRP to BMP (%s MB written): miroha %.3f s (%s MB/s), reference loop %.3f s (%s MB/s), ratio %.2f (target <= 1.30)\n' \
  "$((grpOut / 1048576))" "${results[miroha_grp]}" "$(mb "$grpOut" "${results[miroha_grp]}")" \
  "${results[peer_grp]}" "$(mb "$peerOut" "${results[peer_grp]}")" \
  "$(echo "${results[miroha_grp]} / ${results[peer_grp]}" | bc -l)"
printf 'small entries in one directory: %.1f us per entry at 5000, %.1f us per entry at 20000\n' \
  "$(echo "${results[many5k]} * 1000000 / 5000" | bc -l)" "$(echo "${results[many20k]} * 1000000 / 20000" | bc -l)"
printf 'peak resident memory converting raw.pak: %s MiB\n' "$((peak / 1024))"
