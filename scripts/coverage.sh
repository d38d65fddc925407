#!/usr/bin/env bash
# Line and branch coverage per folder of src/, measured with GCC's own
# instrumentation (gcov; no lcov needed): builds into build-coverage/, runs
# the suite (the seed corpora of every fuzz target among its tests), replays
# the corpora fuzzing kept in build-fuzz/corpus/ where there are any, and
# prints a table per folder and the least covered files.
# Usage: scripts/coverage.sh [--slow] [--no-gui]
#   --slow     the slow tests too;  --no-gui  without the Qt programs
#   JOBS=N     build and test jobs (default 4); REPORT=FILE also writes the
#              table as Markdown into FILE
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-4}
labels=(-LE slow)
gui=ON
for argument in "$@"; do
  case $argument in
    --slow) labels=() ;;
    --no-gui) gui=OFF ;;
    -h | --help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "coverage.sh: unknown option $argument" >&2; exit 2 ;;
  esac
done
build=build-coverage
# Without the hardening flags: _FORTIFY_SOURCE needs the optimiser, which
# -O0 (for line counts that match the source) leaves out.
cmake -S . -B $build -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMIROHA_BUILD_BENCH=OFF \
  -DMIROHA_BUILD_GUI=$gui -DMIROHA_HARDENING=OFF -DCMAKE_CXX_FLAGS="--coverage -O0" \
  -DCMAKE_EXE_LINKER_FLAGS=--coverage -DCMAKE_SHARED_LINKER_FLAGS=--coverage >/dev/null
cmake --build $build -j"$jobs"
find $build -name '*.gcda' -delete
# libgcov's complaints go to a file, not into the programs' standard error
# that tests compare. An object linked into several programs (the command
# line's library: miroha, the suites, the replays) records its inline
# functions only in the programs whose copy the linker kept; where another
# program wrote the file first, libgcov refuses to merge ("Merge mismatch")
# and that run's counts of the file are lost: the files it names are
# counted short.
export GCOV_ERROR_FILE=$PWD/$build/gcov-errors.log
rm -f "$GCOV_ERROR_FILE"
# A failing test is reported, and the coverage still measured.
QT_QPA_PLATFORM=offscreen ctest --test-dir $build -j"$jobs" "${labels[@]}" >$build/ctest.log 2>&1 ||
  echo "coverage.sh: some tests failed (see $build/ctest.log)" >&2
tail -n 3 $build/ctest.log
for replay in $build/bin/replay_fuzz_*; do
  corpus=build-fuzz/corpus/${replay##*/replay_}
  if [ -d "$corpus" ] && [ -n "$(ls -A "$corpus")" ]; then
    "$replay" "$corpus" | sed "s|^|${replay##*/}: |"
  fi
done
/usr/bin/python3 scripts/coverage_report.py $build "$PWD/src" "${REPORT:-}"
if [ -s "$GCOV_ERROR_FILE" ]; then
  echo
  echo "counted short (runs whose counts libgcov could not merge):"
  grep -o '[^/]*\.gcda' "$GCOV_ERROR_FILE" | sort | uniq -c | sort -rn | sed 's/^/  /'
fi
