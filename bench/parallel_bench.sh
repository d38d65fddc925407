#!/usr/bin/env bash
# Parallel conversion and the cost per entry, measured side by side in one run
# (medians of RUNS runs, 3 by default):
#   PNG:      40 photo-like 1280x720 pictures (grp.pak of make_bench_data) to
#             PNG at levels 1, 6 and 9 with -j 1, 2, 4, 8 and all processors;
#             the speed-up over -j 1 and the peak resident memory, against
#             ImageMagick converting the same bitmaps one process per
#             processor with xargs -P, as a user would script it
#   raw, BMP: raw.pak and grp.pak to BMP at -j all against -j 1
#   small:    100 000 entries of 200 to 1000 bytes against tar extracting the
#             same files: microseconds and system calls per entry
#   GRP:      the 40 packed pictures to BMP against the loop that expands the
#             same data with our decoder and writes each bitmap with one write
#   dialog:   miroha-gui converting the 100 000 small entries (offscreen),
#             against the command line
# Usage: bench/parallel_bench.sh ; RUNS=3 by default; SCRATCH= a directory
# for the output (default: /dev/shm when it exists).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-3}
bin=$PWD/build/bin
data=$PWD/build/bench-parallel
scratch=${SCRATCH:-$([ -d /dev/shm ] && echo /dev/shm/miroha-bench || echo "$PWD/build/bench-scratch")}
cpus=$(nproc)
for tool in miroha make_bench_data grp_peer; do
  [ -x "$bin/$tool" ] || { echo "build first (scripts/setup.sh)"; exit 1; }
done

if [ ! -f "$data/grp.pak" ]; then
  "$bin/make_bench_data" "$data" 100 40 100000 10 >/dev/null
  # The small entries as files, for tar.
  rm -rf "$data/files" && mkdir -p "$data/files"
  "$bin/miroha" convert -q -j 1 -o "$data/files" "$data/many.pak" >/dev/null 2>&1
  tar -cf "$data/many.tar" -C "$data/files/many_pak" se
  rm -rf "$data/bmp" && "$bin/miroha" convert -q -j 1 -o "$data/bmp" "$data/grp.pak" >/dev/null
  tar -cf "$data/raw.tar" -C "$data" raw
fi

# Seconds and peak resident KiB of a command, run after emptying the scratch.
run() {
  rm -rf "$scratch"; mkdir -p "$scratch"; sync
  /usr/bin/time -o "$scratch.time" -f '%e %M' "$@" >/dev/null 2>&1 || true
  tail -n 1 "$scratch.time"
}
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# Median seconds and the peak memory of the median run.
measure() {
  local samples=()
  for _ in $(seq "$runs"); do samples+=("$(run "$@")"); done
  printf '%s\n' "${samples[@]}" | sort -g | awk '{a[NR]=$0} END {print a[int((NR+1)/2)]}'
}
ratio() { echo "scale=2; $1 / $2" | bc -l; }

# ImageMagick over the same bitmaps, one process per picture, N at a time;
# the same PNG settings as ours (zlib level, every filter tried per row).
imagemagick() {
  ls "$data"/bmp/grp_pak/cg/*.bmp | xargs -P "$1" -I{} sh -c \
    'convert "$1" -define png:compression-level="$2" -define png:compression-filter=5 "$3/${1##*/}.png"' \
    _ {} "$2" "$scratch"
}
export -f imagemagick
export data scratch
# Every picture must have come out, or the figures mean nothing.
rm -rf "$scratch"; mkdir -p "$scratch"; imagemagick "$cpus" 1
made=$(ls "$scratch"/*.png 2>/dev/null | wc -l)
[ "$made" -eq 40 ] || { echo "ImageMagick wrote $made of 40 pictures" >&2; exit 1; }

echo "== PNG: 40 pictures of 1280x720, $cpus processors"
printf '%-6s %-5s %9s %9s %10s %12s\n' level jobs seconds speed-up "peak MiB" "ImageMagick"
for level in 1 6 9; do
  serial=
  for jobs in 1 2 4 8 "$cpus"; do
    read -r seconds peak <<<"$(measure "$bin/miroha" convert -q -j "$jobs" -f png -l "$level" \
      -o "$scratch" "$data/grp.pak")"
    [ -n "$serial" ] || serial=$seconds
    read -r peer _ <<<"$(measure bash -c 'imagemagick "$0" "$1"' "$jobs" "$level")"
    printf '%-6s %-5s %9.2f %9.2f %10d %12.2f\n' "$level" "$jobs" "$seconds" \
      "$(ratio "$serial" "$seconds")" "$((peak / 1024))" "$peer"
  done
done

echo "== raw and BMP archives, -j 1 against -j $cpus"
for archive in raw grp; do
  read -r one onePeak <<<"$(measure "$bin/miroha" convert -q -j 1 -o "$scratch" "$data/$archive.pak")"
  read -r all allPeak <<<"$(measure "$bin/miroha" convert -q -o "$scratch" "$data/$archive.pak")"
  printf '%s.pak: -j 1 %.3f s (%d MiB), -j %s %.3f s (%d MiB), ratio %s\n' "$archive" "$one" \
    "$((onePeak / 1024))" "$cpus" "$all" "$((allPeak / 1024))" "$(ratio "$all" "$one")"
done
read -r tarRaw _ <<<"$(measure tar -xf "$data/raw.tar" -C "$scratch")"
printf 'raw.pak: tar extracting the same entries %.3f s\n' "$tarRaw"

echo "== 100 000 small entries"
read -r ours _ <<<"$(measure "$bin/miroha" convert -q -j 1 -o "$scratch" "$data/many.pak")"
read -r oursAll _ <<<"$(measure "$bin/miroha" convert -q -o "$scratch" "$data/many.pak")"
read -r tars _ <<<"$(measure tar -xf "$data/many.tar" -C "$scratch" --warning=no-timestamp)"
printf 'miroha -j 1 %.1f us per entry, -j %s %.1f us, tar %.1f us, ratio %s\n' \
  "$(echo "$ours * 10" | bc -l)" "$cpus" "$(echo "$oursAll * 10" | bc -l)" \
  "$(echo "$tars * 10" | bc -l)" "$(ratio "$ours" "$tars")"
if command -v strace >/dev/null; then
  calls() {  # total system calls of a command, per entry
    rm -rf "$scratch"; mkdir -p "$scratch"
    strace -f -c -o "$scratch.strace" "$@" >/dev/null 2>&1 || true
    awk '$NF=="total" {print $(NF-2) / 100000}' "$scratch.strace"
  }
  printf 'system calls per entry: miroha %s, tar %s\n' \
    "$(calls "$bin/miroha" convert -q -j 1 -o "$scratch" "$data/many.pak")" \
    "$(calls tar -xf "$data/many.tar" -C "$scratch" --warning=no-timestamp)"
fi

echo "== GRP to BMP against the one-write loop"
read -r grp _ <<<"$(measure "$bin/miroha" convert -q -j 1 -o "$scratch" "$data/grp.pak")"
read -r loop _ <<<"$(measure "$bin/grp_peer" "$data/grp" "$scratch/peer")"
printf 'miroha -j 1 %.3f s, loop %.3f s, ratio %s\n' "$grp" "$loop" "$(ratio "$grp" "$loop")"

if [ -x "$bin/miroha-gui" ]; then
  echo "== the dialog against the command line (the 100 000 small entries, BMP, all processors)"
  # The dialog converts the files it is given at once, into its default
  # folder beside a copy of the program; it is timed until the last entry's
  # file appears (files appear in walk order), less the time it takes to
  # start and convert a one-entry archive the same way.
  mkdir -p "$data/tiny" && echo tiny >"$data/tiny/a.txt"
  [ -f "$data/tiny.pak" ] || "$bin/miroha" pack -o "$data/tiny.pak" "$data/tiny" >/dev/null
  last=$("$bin/miroha" test -v -j 1 "$data/many.pak" | tail -n 2 | head -n 1)
  gui() {  # archive, the output file that comes last
    local home="$scratch/gui"; rm -rf "$home"; mkdir -p "$home"
    cp "$bin/miroha-gui" "$home/"
    local start end waited=0
    start=$(date +%s.%N)
    QT_QPA_PLATFORM=offscreen "$home/miroha-gui" "$1" >/dev/null 2>&1 &
    local pid=$!
    until [ -e "$home/$2" ]; do
      sleep 0.002; waited=$((waited + 1))
      [ "$waited" -lt 60000 ] || { echo "the dialog wrote no output in two minutes" >&2; break; }
    done
    end=$(date +%s.%N)
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
    echo "$end - $start" | bc -l
  }
  samples=(); for _ in $(seq "$runs"); do samples+=("$(gui "$data/many.pak" "$last")"); done
  dialog=$(printf '%s\n' "${samples[@]}" | median)
  samples=(); for _ in $(seq "$runs"); do samples+=("$(gui "$data/tiny.pak" tiny_pak/a.txt)"); done
  startup=$(printf '%s\n' "${samples[@]}" | median)
  read -r cli _ <<<"$(measure "$bin/miroha" convert -q -o "$scratch" "$data/many.pak")"
  conversion=$(echo "$dialog - $startup" | bc -l)
  printf 'dialog %.2f s (%.2f s of it starting up), so converting %.2f s; command line %.2f s; ratio %s\n' \
    "$dialog" "$startup" "$conversion" "$cli" "$(ratio "$conversion" "$cli")"
fi
rm -rf "$scratch" "$scratch.time" "$scratch.strace"
