#!/usr/bin/env bash
# Pictures inside an archive against a plain floor, in one run, interleaved,
# medians of RUNS runs (7 by default):
#   miroha convert of a PAK of COUNT photo-like 1280x720 packed pictures
#   (make_bench_data's grp.pak, a quarter of them 8-bit, a quarter 32-bit with
#   alpha, the rest 24-bit) to BMP, against grp_floor converting the same
#   pictures as GRP files (one read, the LZSS expansion straight into the
#   bitmap buffer, the rows turned, one write); the floor's files are checked
#   to hold miroha's bytes with cmp.
#   -j 1 against one floor process, and -j N against N floor processes, each
#   with its share of the files, for N = 2 and all processors; every
#   configuration also under `taskset -c 0,1` (two cores, miroha's default -j).
# Also the peak resident memory and the minor page faults of each run.
# With BASE= naming an earlier miroha, its runs are interleaved too and its
# time shown beside (and its ratio to the floor).
# Usage: bench/archive_pictures_bench.sh [COUNT...] (default: 40 200);
# SCRATCH= where the output goes (default: /dev/shm when it exists).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-7}
bin=$PWD/build/bin
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(40 200)
scratch=${SCRATCH:-$([ -d /dev/shm ] && echo /dev/shm/miroha-pictures-bench || echo "$PWD/build/bench-scratch")}
cpus=$(nproc)
for tool in miroha make_bench_data grp_floor; do
  [ -x "$bin/$tool" ] || { echo "build first (scripts/setup.sh)"; exit 1; }
done

# Seconds (to the millisecond), peak resident KiB and minor faults of a
# command, after emptying the scratch directory.
run() {
  rm -rf "$scratch"; mkdir -p "$scratch"
  local start end
  start=$(date +%s%N)
  /usr/bin/time -o "$scratch.time" -f '%M %R' "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo "$(echo "scale=3; ($end - $start) / 1000000000" | bc -l) $(tail -n 1 "$scratch.time")"
}
median() { sort -g | awk '{a[NR]=$0} END {print a[int((NR+1)/2)]}'; }
ratio() { echo "scale=2; $1 / $2" | bc -l; }

# The floor over every picture, split among N processes.
floor() {  # N, the pictures' directory, output directory
  ls "$2"/*.grp | xargs -P "$1" -n $(( ($(ls "$2"/*.grp | wc -l) + $1 - 1) / $1 )) \
    "$bin/grp_floor" "$3"
}
export -f floor
export bin

base=${BASE:-}
printf '%-7s %-10s %-5s %9s %9s %7s %11s %11s %10s %10s%s\n' pictures cores jobs miroha floor ratio \
  "miroha MiB" "floor MiB" "faults" "floor flt" "${base:+    earlier  ratio}"
for count in "${counts[@]}"; do
  data=$PWD/build/bench-pictures-$count
  if [ ! -f "$data/grp.pak" ]; then
    "$bin/make_bench_data" "$data" 1 "$count" 10 10 >/dev/null
  fi
  # The same bytes, or the figures compare different work.
  rm -rf "$scratch.check"; mkdir -p "$scratch.check"
  "$bin/miroha" convert -q -j 1 -o "$scratch.check/miroha" "$data/grp.pak"
  floor 1 "$data/pictures" "$scratch.check/floor"
  for file in "$scratch.check"/floor/*.bmp; do
    cmp -s "$file" "$scratch.check/miroha/grp_pak/cg/${file##*/}" ||
      { echo "floor and miroha differ: ${file##*/}" >&2; exit 1; }
  done
  [ "$(ls "$scratch.check/floor" | wc -l)" -eq "$count" ] || { echo "floor wrote too few" >&2; exit 1; }
  rm -rf "$scratch.check"

  for cores in all 0,1; do
    pin=()
    [ "$cores" = all ] || pin=(taskset -c "$cores")
    available=$([ "$cores" = all ] && echo "$cpus" || echo 2)
    jobList=(1 2)
    [ "$available" -le 2 ] || jobList+=("$available")
    for jobs in "${jobList[@]}"; do
      ours=() peer=() earlier=()
      for _ in $(seq "$runs"); do
        ours+=("$(run "${pin[@]}" "$bin/miroha" convert -q -j "$jobs" -o "$scratch" "$data/grp.pak")")
        peer+=("$(run "${pin[@]}" bash -c 'floor "$0" "$1" "$2"' "$jobs" "$data/pictures" "$scratch")")
        [ -z "$base" ] ||
          earlier+=("$(run "${pin[@]}" "$base" convert -q -j "$jobs" -o "$scratch" "$data/grp.pak")")
      done
      read -r seconds peak faults <<<"$(printf '%s\n' "${ours[@]}" | median)"
      read -r floorSeconds floorPeak floorFaults <<<"$(printf '%s\n' "${peer[@]}" | median)"
      extra=""
      if [ -n "$base" ]; then
        read -r baseSeconds _ _ <<<"$(printf '%s\n' "${earlier[@]}" | median)"
        extra=$(printf ' %10.3f %6.2f' "$baseSeconds" "$(ratio "$baseSeconds" "$floorSeconds")")
      fi
      printf '%-7s %-10s %-5s %9.3f %9.3f %7.2f %11d %11d %10d %10d%s\n' "$count" "$cores" "$jobs" \
        "$seconds" "$floorSeconds" "$(ratio "$seconds" "$floorSeconds")" "$((peak / 1024))" \
        "$((floorPeak / 1024))" "$faults" "$floorFaults" "$extra"
    done
  done
done
rm -rf "$scratch" "$scratch.time"
echo "(ratio: miroha's time over the floor's; goal <= 1.00; the floor's memory is one process's)"
