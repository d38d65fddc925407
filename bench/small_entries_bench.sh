#!/usr/bin/env bash
# Small entries against tar and bsdtar extracting the same files, in one run:
# archives of 2 000, 20 000 and 200 000 entries of 200 to 1 000 bytes in one
# directory (make_bench_data's many.pak), converted by `miroha convert`, and
# the files it writes, packed by tar, extracted by `tar -xf` and `bsdtar -xf`
# into a fresh directory, on ext4 (below build/) and on tmpfs (/dev/shm).
# Runs are interleaved (miroha, tar, bsdtar, miroha, ...) so that all three
# see the same machine; the figures are medians of RUNS runs: seconds,
# microseconds per entry and the ratios to tar and bsdtar. Then the peak
# resident memory of `miroha convert` for the largest archive against that
# for an archive of one entry, the system calls per entry of each, and the
# floor: the same number of files written alone, named once whole
# (O_TMPFILE, linkat) against created under their names (as tar does), whose
# ratio is what the guarantee itself costs.
#
# Usage: bench/small_entries_bench.sh [COUNT...]   (default: 2000 20000 200000)
#   RUNS=5 by default; EXT4= and TMPFS= name the scratch directories;
#   CPUS="0,1" runs everything under taskset -c 0,1 (a machine with 2 cores).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-5}
bin=$PWD/build/bin
data=$PWD/build/bench-small
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(2000 20000 200000)
ext4=${EXT4:-$PWD/build/bench-small-scratch}
tmpfs=${TMPFS:-/dev/shm/miroha-small-bench}
pin=()
[ -n "${CPUS:-}" ] && pin=(taskset -c "$CPUS")
for tool in miroha make_bench_data publish_floor; do
  [ -x "$bin/$tool" ] || { echo "build first (scripts/setup.sh)"; exit 1; }
done
for tool in tar bsdtar strace; do
  command -v "$tool" >/dev/null || { echo "needs $tool (scripts/setup.sh installs it)"; exit 1; }
done

# The archive of `count` entries and a tar of the same files.
prepare() {
  local count=$1 dir=$data/$1
  [ -f "$dir/many.tar" ] && return
  rm -rf "$dir" && mkdir -p "$dir"
  "$bin/make_bench_data" "$dir" 1 1 "$count" 1 >/dev/null
  "$bin/miroha" convert -q -j 1 -o "$dir/files" "$dir/many.pak"
  tar -cf "$dir/many.tar" -C "$dir/files/many_pak" se
  rm -rf "$dir/files"
}

# Seconds of one run of a command, into a fresh directory $out.
timed() {
  local out=$1; shift
  rm -rf "$out"; mkdir -p "$out"; sync
  local start end
  start=$(date +%s.%N)
  "${pin[@]}" "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

printf '%-6s %8s %9s %9s %9s %8s %8s %8s %8s %8s\n' fs entries "miroha s" "tar s" "bsdtar s" \
  "us/entry" "tar" "bsdtar" "/tar" "/bsdtar"
for count in "${counts[@]}"; do
  prepare "$count"
  for fs in ext4 tmpfs; do
    root=${!fs}
    out=$root/out
    m=() t=() b=()
    for _ in $(seq "$runs"); do
      m+=("$(timed "$out" "$bin/miroha" convert -q -o "$out" "$data/$count/many.pak")")
      t+=("$(timed "$out" tar -xf "$data/$count/many.tar" -C "$out")")
      b+=("$(timed "$out" bsdtar -xf "$data/$count/many.tar" -C "$out")")
    done
    rm -rf "$root"
    mm=$(printf '%s\n' "${m[@]}" | median)
    tt=$(printf '%s\n' "${t[@]}" | median)
    bb=$(printf '%s\n' "${b[@]}" | median)
    printf '%-6s %8d %9.3f %9.3f %9.3f %8.1f %8.1f %8.1f %8.2f %8.2f\n' "$fs" "$count" "$mm" "$tt" \
      "$bb" "$(echo "$mm * 1000000 / $count" | bc -l)" "$(echo "$tt * 1000000 / $count" | bc -l)" \
      "$(echo "$bb * 1000000 / $count" | bc -l)" "$(echo "$mm / $tt" | bc -l)" \
      "$(echo "$mm / $bb" | bc -l)"
  done
done

# Peak resident memory: the largest archive against one of a single entry.
largest=${counts[${#counts[@]}-1]}
prepare 1
peak() {
  rm -rf "$tmpfs"; mkdir -p "$tmpfs"
  "${pin[@]}" /usr/bin/time -o "$tmpfs.rss" -f '%M' "$@" >/dev/null 2>&1 || true
  tail -n 1 "$tmpfs.rss"; rm -f "$tmpfs.rss"
}
one=$(peak "$bin/miroha" convert -q -o "$tmpfs/out" "$data/1/many.pak")
many=$(peak "$bin/miroha" convert -q -o "$tmpfs/out" "$data/$largest/many.pak")
tarPeak=$(peak tar -xf "$data/$largest/many.tar" -C "$tmpfs")
printf '\npeak resident memory: miroha %s KiB for %s entries, %s KiB for 1 (%+d KiB); tar %s KiB\n' \
  "$many" "$largest" "$one" "$((many - one))" "$tarPeak"

# System calls per entry, counted by strace on the first archive.
first=${counts[0]}
calls() {
  rm -rf "$tmpfs"; mkdir -p "$tmpfs"
  strace -f -c -o "$tmpfs.calls" "$@" >/dev/null 2>&1 || true
  awk '$NF == "total" {print $4}' "$tmpfs.calls"; rm -f "$tmpfs.calls"
}
mc=$(calls "$bin/miroha" convert -q -j 1 -o "$tmpfs/out" "$data/$first/many.pak")
tc=$(calls tar -xf "$data/$first/many.tar" -C "$tmpfs")
bc=$(calls bsdtar -xf "$data/$first/many.tar" -C "$tmpfs")
rm -rf "$tmpfs"
printf 'system calls per entry (%s entries): miroha %.1f, tar %.1f, bsdtar %.1f\n' "$first" \
  "$(echo "$mc / $first" | bc -l)" "$(echo "$tc / $first" | bc -l)" "$(echo "$bc / $first" | bc -l)"

# The floor, on each file system, for the middle count (medians).
floorCount=${counts[$(( ${#counts[@]} / 2 ))]}
for fs in ext4 tmpfs; do
  root=${!fs}
  c=() u=()
  for _ in $(seq "$runs"); do
    rm -rf "$root"; mkdir -p "$root"; sync
    c+=("$("${pin[@]}" "$bin/publish_floor" create "$root/out" "$floorCount")")
    rm -rf "$root"; mkdir -p "$root"; sync
    u+=("$("${pin[@]}" "$bin/publish_floor" unnamed "$root/out" "$floorCount")")
  done
  rm -rf "$root"
  cc=$(printf '%s\n' "${c[@]}" | median)
  uu=$(printf '%s\n' "${u[@]}" | median)
  printf 'floor on %s (%s files): created under the name %.1f us, named once whole %.1f us, ratio %.2f\n' \
    "$fs" "$floorCount" "$cc" "$uu" "$(echo "$uu / $cc" | bc -l)"
done
