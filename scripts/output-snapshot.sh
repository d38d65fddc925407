#!/usr/bin/env bash
# Records everything a miroha binary makes of a fixed set of inputs, so that a
# change that should not alter the output can be checked against the binary
# before it: run this with the old binary, then with the new one, then diff
# the two snapshot directories (`diff -r OLD NEW` must print nothing).
#
# Usage: scripts/output-snapshot.sh MIROHA INPUTS SNAPSHOT [JOBS...]
#   MIROHA    the program to record
#   INPUTS    a directory with the inputs; made when missing (the bundled
#             sample, the benchmark archives of make_bench_data with 100 000
#             small entries, a damaged copy of the sample, and pictures
#             given directly)
#   SNAPSHOT  a new directory for the record
#   JOBS      the -j values to record (default: 1 and every processor)
# For each input, each of bmp, png and png-alpha and each -j: two conversions
# into one directory (so the second one makes its `_name` copies), every
# file's path, size, modification time and SHA-256, and every stderr and
# exit status; then `list --json`, `test -v` and `unpack` of each input.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 3 ] || { echo "usage: $0 MIROHA INPUTS SNAPSHOT [JOBS...]" >&2; exit 2; }
miroha=$(realpath "$1")
inputs=$2
snapshot=$3
shift 3
jobs=("$@")
[ ${#jobs[@]} -gt 0 ] || jobs=(1 "$(nproc)")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/miroha-snapshot.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

if [ ! -f "$inputs/.complete" ]; then
  mkdir -p "$inputs"
  "$here/build/bin/make_bench_data" "$inputs" 20 12 100000 200 >/dev/null
  cp "$here/samples/sample.pak" "$inputs/"
  # A damaged copy of the sample: its second half cut off.
  size=$(stat -c %s "$inputs/sample.pak")
  head -c $((size / 2)) "$inputs/sample.pak" >"$inputs/cut.pak"
  # Two of its pictures given directly, one of them under a name it shares
  # with the first.
  "$here/build/bin/miroha" unpack -q -o "$inputs/unpacked" "$inputs/sample.pak" >/dev/null
  find "$inputs/unpacked" -name '*.grp' | LC_ALL=C sort | head -2 | {
    read -r first && cp "$first" "$inputs/title.grp"
    read -r second && mkdir -p "$inputs/other" && cp "$second" "$inputs/other/title.grp"
  }
  rm -rf "$inputs/unpacked"
  touch "$inputs/.complete"
fi
mapfile -t files < <(cd "$inputs" && ls -1 -- *.pak *.grp | LC_ALL=C sort)

mkdir -p "$snapshot"
# Each file below DIR: path, size and checksum, and its modification time in
# nanoseconds, or "now" for a time at or after START (the time of writing, for
# files without an entry time), sorted by path.
record_tree() {
  python3 - "$1" "$2" <<'PY'
import hashlib, os, sys
root, start = sys.argv[1], int(sys.argv[2])
def stable(data):
    # A PNG file carries the time it was written (tIME, and a tEXt chunk
    # with the same time as text): those chunks are left out of its checksum.
    if not data.startswith(b'\x89PNG\r\n\x1a\n'):
        return data
    out, at = bytearray(data[:8]), 8
    while at + 8 <= len(data):
        length = int.from_bytes(data[at:at + 4], 'big')
        kind = data[at + 4:at + 8]
        end = at + 12 + length
        if kind == b'tIME' or (kind == b'tEXt' and data[at + 8:at + 21] == b'Created Time\0'):
            out += kind
        else:
            out += data[at:end]
        at = end
    return bytes(out + data[at:])

rows = []
for top, dirs, names in os.walk(root):
    for name in names:
        path = os.path.join(top, name)
        st = os.lstat(path)
        with open(path, 'rb') as f:
            digest = hashlib.sha256(stable(f.read())).hexdigest()
        mtime = 'now' if st.st_mtime_ns >= (start - 1) * 10**9 else str(st.st_mtime_ns)
        rows.append((os.fsencode(os.path.relpath(path, root)), st.st_size, mtime, digest))
for rel, size, mtime, digest in sorted(rows):
    sys.stdout.buffer.write(rel + b'\t%d\t%s\t%s\n' % (size, mtime.encode(), digest.encode()))
PY
}

for file in "${files[@]}"; do
  for format in bmp png png-alpha; do
    for j in "${jobs[@]}"; do
      name="${file}.${format}.j${j}"
      out="$scratch/out"
      rm -rf "$out"
      mkdir -p "$out"
      start=$(date +%s)
      for pass in 1 2; do
        set +e
        (cd "$inputs" && LANGUAGE=en LC_ALL=C.UTF-8 "$miroha" convert -q -j "$j" -f "$format" -l 6 \
          -o "$out" "$file" $([ "$file" = title.grp ] && echo other/title.grp)) \
          2>"$snapshot/$name.stderr$pass"
        echo $? >"$snapshot/$name.status$pass"
        set -e
      done
      record_tree "$out" "$start" >"$snapshot/$name.tree"
    done
  done
  set +e
  (cd "$inputs" && LC_ALL=C.UTF-8 "$miroha" list --json "$file") \
    >"$snapshot/$file.list.json" 2>"$snapshot/$file.list.stderr"
  echo $? >"$snapshot/$file.list.status"
  (cd "$inputs" && LANGUAGE=en LC_ALL=C.UTF-8 "$miroha" test -v -j 1 "$file") \
    >"$snapshot/$file.test.stdout" 2>"$snapshot/$file.test.stderr"
  echo $? >"$snapshot/$file.test.status"
  rm -rf "$scratch/unpack"
  start=$(date +%s)
  (cd "$inputs" && LANGUAGE=en LC_ALL=C.UTF-8 "$miroha" unpack -o "$scratch/unpack" "$file") \
    >"$snapshot/$file.unpack.stdout" 2>"$snapshot/$file.unpack.stderr"
  echo $? >"$snapshot/$file.unpack.status"
  set -e
  # The summary names the scratch directory.
  sed -i "s#$scratch#SCRATCH#g" "$snapshot/$file.unpack.stdout" "$snapshot/$file.unpack.stderr"
  if [ -d "$scratch/unpack" ]; then
    record_tree "$scratch/unpack" "$start" >"$snapshot/$file.unpack.tree"
  fi
done
echo "snapshot: ${#files[@]} inputs recorded in $snapshot"
