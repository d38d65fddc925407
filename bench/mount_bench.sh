#!/usr/bin/env bash
# miroha mount against its peers, in one run, medians of RUNS runs (as root:
# it mounts with FUSE and empties the kernel's page cache for the cold runs):
#   reading:  every file of the mounted archive read once (cat), against
#             reading the tree convert wrote of the same archive from disk;
#             cold (page cache emptied, a fresh mount whose cache is empty)
#             and again from the caches (the kernel's and the mount's)
#             for raw.pak (plain entries, read straight from the archive)
#             and grp.pak (1280x720 pictures, decoded when first read), with
#             one reader and with 8 readers at once
#   listing:  mounting a 200 000-entry archive and the first ls -lR of it,
#             against list --json of the same archive, and for scale ls -lR
#             of the tree convert writes of it, in memory (/dev/shm)
# Usage: bench/mount_bench.sh [raw MB, default 200] ; RUNS=3 by default.
set -euo pipefail
cd "$(dirname "$0")/.."
rawMb=${1:-200}
runs=${RUNS:-3}
bin=$PWD/build/bin
data=$PWD/build/bench-data-mount-$rawMb
scratch=${SCRATCH:-$PWD/build/bench-scratch}
mnt=$scratch-mnt
[ -x $bin/miroha ] && [ -x $bin/make_bench_data ] || { echo "build first (scripts/setup.sh)"; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "run as root (FUSE, dropping the page cache)"; exit 1; }
[ -e /dev/fuse ] || { echo "/dev/fuse is missing: nothing to measure"; exit 1; }

if [ ! -f "$data/raw.pak" ]; then
  $bin/make_bench_data "$data" "$rawMb" 40 5000 0
  $bin/make_bench_data "$data/many200k" 1 1 200000 0 >/dev/null
fi
mkdir -p "$mnt"
mountpoint -q "$mnt" && $bin/miroha unmount "$mnt"

dropCaches() { sync; echo 3 > /proc/sys/vm/drop_caches; }
# Reads every file below $1 once, with $2 readers at once.
readAll() { (cd "$1" && find . -type f -print0 | xargs -0 -r -n 16 -P "$2" cat > /dev/null); }
seconds() {  # command...
  local start end
  start=$(date +%s.%N); "$@" > /dev/null 2>&1; end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

declare -A results
record() { results[$1]=$(printf '%s\n' "${@:2}" | median); }

for archive in raw grp; do
  rm -rf "$scratch"; mkdir -p "$scratch"
  $bin/miroha convert -q -o "$scratch" "$data/$archive.pak"
  for readers in 1 8; do
    diskCold=(); diskWarm=(); mountCold=(); mountWarm=()
    for _ in $(seq "$runs"); do
      dropCaches
      diskCold+=("$(seconds readAll "$scratch" $readers)")
      diskWarm+=("$(seconds readAll "$scratch" $readers)")
      dropCaches
      $bin/miroha mount "$data/$archive.pak" "$mnt"
      mountCold+=("$(seconds readAll "$mnt" $readers)")
      mountWarm+=("$(seconds readAll "$mnt" $readers)")
      $bin/miroha unmount "$mnt"
    done
    record "$archive.$readers.diskCold" "${diskCold[@]}"
    record "$archive.$readers.diskWarm" "${diskWarm[@]}"
    record "$archive.$readers.mountCold" "${mountCold[@]}"
    record "$archive.$readers.mountWarm" "${mountWarm[@]}"
  done
done
rm -rf "$scratch"

many=$data/many200k/many.pak
listing=(); mounting=(); firstLs=(); lsAgain=()
for _ in $(seq "$runs"); do
  listing+=("$(seconds $bin/miroha list --json "$many")")
  mounting+=("$(seconds $bin/miroha mount "$many" "$mnt")")
  firstLs+=("$(seconds ls -lR "$mnt")")
  lsAgain+=("$(seconds ls -lR "$mnt")")
  $bin/miroha unmount "$mnt"
done
record list "${listing[@]}"; record mount "${mounting[@]}"
record firstLs "${firstLs[@]}"; record lsAgain "${lsAgain[@]}"
rmdir "$mnt"
shm=$(mktemp -d /dev/shm/miroha-bench.XXXXXX)
$bin/miroha convert -q -o "$shm" "$many"
inMemory=()
for _ in $(seq "$runs"); do inMemory+=("$(seconds ls -lR "$shm")"); done
record lsMemory "${inMemory[@]}"
rm -rf "$shm"

ratio() { echo "scale=2; $1 / $2" | bc -l; }
printf '%-34s %10s %10s %8s %s\n' "reading every file" "mount s" "disk s" "ratio" "goal"
for archive in raw grp; do
  for readers in 1 8; do
    for state in Cold Warm; do
      m=${results[$archive.$readers.mount$state]}; d=${results[$archive.$readers.disk$state]}
      goal=$([ $state = Cold ] && echo "<= 1.5" || echo "<= 1.1")
      label=$([ $state = Cold ] && echo cold || echo "from the caches")
      printf '%-34s %10.3f %10.3f %8s %s\n' "$archive.pak, $readers reader(s), $label" "$m" "$d" \
        "$(ratio "$m" "$d")" "$goal"
    done
  done
done
m=${results[mount]}; l=${results[firstLs]}; j=${results[list]}
total=$(echo "$m + $l" | bc -l)
echo
printf '200 000 entries: mount %.3f s + first ls -lR %.3f s = %.3f s; list --json %.3f s; ratio %s (goal <= 2); ls -lR again %.3f s\n' \
  "$m" "$l" "$total" "$j" "$(ratio "$total" "$j")" "${results[lsAgain]}"
printf 'for scale: ls -lR of the converted tree in /dev/shm %.3f s (%s x list --json)\n' \
  "${results[lsMemory]}" "$(ratio "${results[lsMemory]}" "$j")"
