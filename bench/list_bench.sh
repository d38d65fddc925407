#!/usr/bin/env bash
# Listing against its peer, in one run, medians of RUNS runs:
#   miroha list --json and miroha list of an archive of ENTRIES small files
#   (200 to 1000 bytes, in 100 directories) against tar -tvf of a tar of the
#   same files, with the peak resident memory of each and of an archive of
#   one entry;
#   the patterns of --include over the same archive: 5 000 patterns, and one
#   pattern of 40 000 unclosed brackets.
# Usage: bench/list_bench.sh [entries, default 200000] ; RUNS=5 by default.
set -euo pipefail
cd "$(dirname "$0")/.."
entries=${1:-200000}
runs=${RUNS:-5}
miroha=${MIROHA:-build/bin/miroha}
data=build/bench-list-$entries
[ -x "$miroha" ] || { echo "build first (scripts/setup.sh)"; exit 1; }

if [ ! -f "$data/small.pak" ]; then
  rm -rf "$data"
  mkdir -p "$data"
  python3 - "$data/tree" "$entries" <<'EOF'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
random.seed(20261220)
for i in range(count):
    directory = os.path.join(root, "d%02d" % (i % 100))
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "entry%06d.txt" % i), "wb") as out:
        out.write(bytes(random.getrandbits(8) for _ in range(random.randint(200, 1000))))
EOF
  "$miroha" pack -q -o "$data/small.pak" "$data/tree" >/dev/null 2>&1 ||
    "$miroha" pack -o "$data/small.pak" "$data/tree" >/dev/null
  tar -cf "$data/small.tar" -C "$data" tree
  mkdir -p "$data/one"
  echo one >"$data/one/a.txt"
  "$miroha" pack -o "$data/one.pak" "$data/one" >/dev/null
  tar -cf "$data/one.tar" -C "$data" one
fi

# Seconds taken by a command, its output thrown away.
timed() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
declare -A results samples
sample() {  # name, command...: one more run of it
  local name=$1; shift
  samples[$name]+="$(timed "$@")"$'\n'
}
settle() { for name in "$@"; do results[$name]=$(printf '%s' "${samples[$name]}" | median); done; }
# Peak resident memory of a command in kB.
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

patterns=()
for i in $(seq 5000); do patterns+=("--include=d$((i % 100))/entry$i.none"); done
brackets=$(printf '[a%.0s' $(seq 40000))
# Interleaved, so that the machine's load falls on each alike.
for _ in $(seq "$runs"); do
  sample json "$miroha" list --json "$data/small.pak"
  sample text "$miroha" list "$data/small.pak"
  sample tar tar -tvf "$data/small.tar"
  sample patterns "$miroha" list "${patterns[@]}" "$data/small.pak"
  sample brackets "$miroha" list --include "$brackets" "$data/small.pak"
done
settle json text tar patterns brackets

ratio() { echo "$1 / $2" | bc -l; }
printf 'list --json of %s entries: %.3f s, tar -tvf %.3f s, ratio %.2f (target <= 1.00)\n' \
  "$entries" "${results[json]}" "${results[tar]}" "$(ratio "${results[json]}" "${results[tar]}")"
printf 'list (text) of %s entries: %.3f s, ratio to tar -tvf %.2f\n' \
  "$entries" "${results[text]}" "$(ratio "${results[text]}" "${results[tar]}")"
printf 'peak resident memory: list --json %s kB (one entry: %s kB), list %s kB, tar -tvf %s kB (one entry: %s kB)\n' \
  "$(peak "$miroha" list --json "$data/small.pak")" "$(peak "$miroha" list --json "$data/one.pak")" \
  "$(peak "$miroha" list "$data/small.pak")" "$(peak tar -tvf "$data/small.tar")" \
  "$(peak tar -tvf "$data/one.tar")"
printf 'list --include x 5000 patterns: %.3f s; one pattern of 40000 unclosed brackets: %.3f s\n' \
  "${results[patterns]}" "${results[brackets]}"
