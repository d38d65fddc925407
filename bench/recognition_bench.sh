#!/usr/bin/env bash
# Telling entries apart, and the memory of a run that writes nothing, in one
# run, interleaved, medians (and ranges) of RUNS runs (7 by default):
#   `miroha list --json -j N` of a PAK of COUNT photo-like 1280x720 packed
#   pictures (make_bench_data's grp.pak) against `miroha convert -j N` of the
#   same archive to BMP and `miroha test -j N`, for N = 1, 2, 4 and every
#   processor; with BASE= naming an earlier miroha, its `list --json` too
#   (it had no -j: the ratio to it is how much of today's time is left);
#   the listings of every N are compared with -j 1's (cmp);
#   `miroha mount -j N` of the same archive (until it serves; as root, with
#   /dev/fuse) against the same convert, and with BASE= the earlier mount at
#   the default -j; the mounted trees (names and sizes) of every N are
#   compared with -j 1's;
#   with the benchmarks built, the browser (offscreen) from opening the archive
#   until every row of its tree, scrolled through, is told (browser_bench
#   --tell; it tells on every processor), against `list --json` at the
#   default -j;
#   the peak resident memory of `miroha test` (and of convert and list) over
#   an archive of ENTRIES small entries against one of a single entry.
# Everything also runs pinned when CPUS= names processors (taskset -c
# CPUS, e.g. CPUS=0,1 for two cores; N then counts up to their number).
# Usage: bench/recognition_bench.sh [COUNT] [ENTRIES]   (200 and 200000)
#   SCRATCH= where output goes (default: /dev/shm/miroha-recognition-bench);
#   MEMORY=no leaves the peak memory out.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-7}
bin=$PWD/build/bin
count=${1:-200}
entries=${2:-200000}
base=${BASE:-}
scratch=${SCRATCH:-/dev/shm/miroha-recognition-bench}
data=$PWD/build/bench-recognition
pin=()
cpus=$(nproc)
if [ -n "${CPUS:-}" ]; then
  pin=(taskset -c "$CPUS")
  cpus=$("${pin[@]}" nproc)
fi
for tool in miroha make_bench_data; do
  [ -x "$bin/$tool" ] || { echo "build first (scripts/setup.sh)"; exit 1; }
done
mkdir -p "$data"
[ -f "$data/$count/grp.pak" ] || "$bin/make_bench_data" "$data/$count" 1 "$count" 1 1 >/dev/null
[ -f "$data/small/many.pak" ] || "$bin/make_bench_data" "$data/small" 1 1 "$entries" 1 >/dev/null
[ -f "$data/one/many.pak" ] || "$bin/make_bench_data" "$data/one" 1 1 1 1 >/dev/null
archive=$data/$count/grp.pak
mnt=$scratch-mnt
mounts=
if [ "$(id -u)" -eq 0 ] && [ -e /dev/fuse ]; then
  mounts=yes
  mkdir -p "$mnt"
  mountpoint -q "$mnt" && "$bin/miroha" unmount "$mnt"
fi

# Seconds of one run, output thrown away, the scratch directory emptied first.
timed() {
  rm -rf "$scratch"; mkdir -p "$scratch"
  local start end
  start=$(date +%s%N)
  "${pin[@]}" "$@" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  echo "scale=4; ($end - $start) / 1000000000" | bc -l
}
# Seconds until `$1 mount ARGS... $archive $mnt` serves; unmounted after.
timedMount() {
  local program=$1 start end
  shift
  start=$(date +%s%N)
  "${pin[@]}" "$program" mount "$@" "$archive" "$mnt" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  "$bin/miroha" unmount "$mnt" >/dev/null 2>&1 || true
  echo "scale=4; ($end - $start) / 1000000000" | bc -l
}
# The mounted tree's names and sizes.
mountedTree() {
  "${pin[@]}" "$bin/miroha" mount "$@" "$archive" "$mnt" >/dev/null 2>&1 || true
  (cd "$mnt" && find . -printf '%p %y %s\n' | LC_ALL=C sort)
  "$bin/miroha" unmount "$mnt" >/dev/null 2>&1 || true
}
# "median (min-max)" of the numbers on standard input.
summary() { sort -g | awk '{a[NR]=$1} END {printf "%.3f (%.3f-%.3f)", a[int((NR+1)/2)], a[1], a[NR]}'; }
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ratio() { echo "scale=2; $1 / $2" | bc -l; }

jobs=(1 2 4 "$cpus")
[ "$cpus" -le 4 ] && jobs=(1 2 "$cpus")
jobs=($(printf '%s\n' "${jobs[@]}" | sort -n -u))
"${pin[@]}" "$bin/miroha" list --json -j 1 "$archive" >"$data/serial.json" 2>/dev/null || true
declare -A samples
for _ in $(seq "$runs"); do
  for n in "${jobs[@]}"; do
    samples[list$n]+="$(timed "$bin/miroha" list --json -j "$n" "$archive") "
    samples[convert$n]+="$(timed "$bin/miroha" convert -q -j "$n" -o "$scratch/out" "$archive") "
    samples[test$n]+="$(timed "$bin/miroha" test -q -j "$n" "$archive") "
    [ -n "$mounts" ] && samples[mount$n]+="$(timedMount "$bin/miroha" -j "$n") "
  done
  [ -n "$base" ] && samples[base]+="$(timed "$base" list --json "$archive") "
  [ -n "$base" ] && [ -n "$mounts" ] && samples[baseMount]+="$(timedMount "$base") "
  [ -n "$mounts" ] && samples[mountDefault]+="$(timedMount "$bin/miroha") "
  if [ -x "$bin/browser_bench" ]; then
    samples[browser]+="$("${pin[@]}" "$bin/browser_bench" --tell "$archive" 2>/dev/null) "
    samples[listDefault]+="$(timed "$bin/miroha" list --json "$archive") "
  fi
done
rm -rf "$scratch"
echo "list --json of $count pictures, seconds: median (range) of $runs interleaved runs" \
  "${CPUS:+under taskset -c $CPUS}"
printf '%4s %22s %22s %22s %8s %8s %s\n' "-j" "list" "convert" "test" "/conv" "/test" "listing"
for n in "${jobs[@]}"; do
  "${pin[@]}" "$bin/miroha" list --json -j "$n" "$archive" >"$data/parallel.json" 2>/dev/null || true
  same=$(cmp -s "$data/serial.json" "$data/parallel.json" && echo same || echo DIFFERS)
  l=$(printf '%s\n' ${samples[list$n]} | median)
  c=$(printf '%s\n' ${samples[convert$n]} | median)
  t=$(printf '%s\n' ${samples[test$n]} | median)
  printf '%4s %22s %22s %22s %8s %8s %s\n' "$n" "$(printf '%s\n' ${samples[list$n]} | summary)" \
    "$(printf '%s\n' ${samples[convert$n]} | summary)" \
    "$(printf '%s\n' ${samples[test$n]} | summary)" "$(ratio "$l" "$c")" "$(ratio "$l" "$t")" "$same"
done
if [ -n "$base" ]; then
  b=$(printf '%s\n' ${samples[base]} | median)
  l=$(printf '%s\n' ${samples[list$cpus]} | median)
  printf 'earlier list --json: %s s; list --json -j %s against it: %s\n' \
    "$(printf '%s\n' ${samples[base]} | summary)" "$cpus" "$(ratio "$l" "$b")"
fi
if [ -n "$mounts" ]; then
  echo
  echo "mount (until it serves) of the same archive, seconds: median (range)"
  printf '%4s %22s %22s %8s %s\n' "-j" "mount" "convert" "/conv" "tree"
  mountedTree -j 1 >"$data/serial.tree"
  for n in "${jobs[@]}"; do
    mountedTree -j "$n" >"$data/parallel.tree"
    same=$(cmp -s "$data/serial.tree" "$data/parallel.tree" && echo same || echo DIFFERS)
    m=$(printf '%s\n' ${samples[mount$n]} | median)
    c=$(printf '%s\n' ${samples[convert$n]} | median)
    printf '%4s %22s %22s %8s %s\n' "$n" "$(printf '%s\n' ${samples[mount$n]} | summary)" \
      "$(printf '%s\n' ${samples[convert$n]} | summary)" "$(ratio "$m" "$c")" "$same"
  done
  d=$(printf '%s\n' ${samples[mountDefault]} | median)
  printf 'mount at the default -j: %s s' "$(printf '%s\n' ${samples[mountDefault]} | summary)"
  if [ -n "$base" ]; then
    b=$(printf '%s\n' ${samples[baseMount]} | median)
    printf '; earlier mount: %s s; against it: %s' \
      "$(printf '%s\n' ${samples[baseMount]} | summary)" "$(ratio "$d" "$b")"
  fi
  echo
fi

if [ -x "$bin/browser_bench" ]; then
  b=$(printf '%s\n' ${samples[browser]} | median)
  l=$(printf '%s\n' ${samples[listDefault]} | median)
  printf 'browser, every row told: %s s; list --json at the default -j: %s s; ratio %s\n' \
    "$(printf '%s\n' ${samples[browser]} | summary)" \
    "$(printf '%s\n' ${samples[listDefault]} | summary)" "$(ratio "$b" "$l")"
fi
# MEMORY=no leaves the memory figures out.
[ "${MEMORY:-yes}" = no ] && exit 0
# Peak resident memory in KiB.
peak() {
  rm -rf "$scratch"; mkdir -p "$scratch"
  "${pin[@]}" /usr/bin/time -o "$scratch.rss" -f '%M' "$@" >/dev/null 2>&1 || true
  tail -n 1 "$scratch.rss"; rm -f "$scratch.rss"
}
echo
echo "peak resident memory (KiB), $entries small entries against one entry:"
for command in test convert list; do
  case $command in
    convert) extra=(-q -o "$scratch/out") ;;
    test) extra=(-q) ;;
    list) extra=() ;;
  esac
  many=$(peak "$bin/miroha" "$command" "${extra[@]}" "$data/small/many.pak")
  one=$(peak "$bin/miroha" "$command" "${extra[@]}" "$data/one/many.pak")
  line="  $command: $many for $entries, $one for 1 ($((many - one)) over)"
  if [ -n "$base" ]; then
    line+="; earlier: $(peak "$base" "$command" "${extra[@]}" "$data/small/many.pak")"
  fi
  echo "$line"
done
rm -rf "$scratch"
