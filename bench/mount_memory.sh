#!/usr/bin/env bash
# Peak resident memory of `miroha mount` while READERS readers at once read
# every file of an archive of large pictures (each reader all of them, in an
# order of its own), measured by /usr/bin/time -v on the mount's process
# (foreground); as root (FUSE). The archive: COUNT pictures of WxH at 24
# bits, made with Pillow, encoded with `miroha grp encode` and packed.
# Usage: bench/mount_memory.sh [mount options...]   (e.g. --cache-size 64K)
#   READERS="1 8 64" COUNT=16 SIZE=4096x2048 by default.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$PWD/build/bin
readers=${READERS:-1 8 64}
count=${COUNT:-16}
size=${SIZE:-4096x2048}
data=$PWD/build/bench-data-mount-memory-$count-$size
scratch=${SCRATCH:-$PWD/build/bench-scratch-memory}
[ "$(id -u)" -eq 0 ] || { echo "run as root (FUSE)"; exit 1; }
if [ ! -f "$data/large.pak" ]; then
  mkdir -p "$data/pictures" "$data/large"
  /usr/bin/python3 - "$data/pictures" "$count" "$size" <<'PY'
import sys
from PIL import Image
directory, count, size = sys.argv[1], int(sys.argv[2]), sys.argv[3]
w, h = map(int, size.split('x'))
for i in range(count):
    g = Image.linear_gradient('L').resize((w, h))
    Image.merge('RGB', (g, g.rotate(90 * (i % 4)).resize((w, h)), Image.new('L', (w, h), 16 * i % 256))).save(f"{directory}/p{i:02d}.bmp")
PY
  for f in "$data"/pictures/*.bmp; do
    "$bin/miroha" grp encode --force "$f" "$data/large/$(basename "${f%.bmp}").grp"
  done
  "$bin/miroha" pack -o "$data/large.pak" "$data/large"
fi
mkdir -p "$scratch/m"
echo "archive: $count pictures of $size ($(du -m "$data/large.pak" | cut -f1) MB packed); mount options: ${*:-none}"
printf '%8s %14s %10s\n' readers "peak RSS MiB" seconds
for n in $readers; do
  mountpoint -q "$scratch/m" && "$bin/miroha" unmount "$scratch/m"
  /usr/bin/time -v -o "$scratch/time.txt" "$bin/miroha" mount --foreground "$@" "$data/large.pak" "$scratch/m" 2>"$scratch/mount.log" &
  for _ in $(seq 200); do mountpoint -q "$scratch/m" && break; sleep 0.05; done
  start=$(date +%s.%N)
  for r in $(seq "$n"); do
    (find "$scratch/m" -type f | shuf --random-source=<(yes "$r") | xargs cat > /dev/null) &
  done
  wait $(jobs -p | tail -n "$n")
  end=$(date +%s.%N)
  "$bin/miroha" unmount "$scratch/m"
  wait
  peak=$(awk -F: '/Maximum resident set size/ {print int($2 / 1024)}' "$scratch/time.txt")
  printf '%8s %14s %10.1f\n' "$n" "$peak" "$(echo "$end - $start" | bc -l)"
done
