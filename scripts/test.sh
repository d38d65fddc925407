#!/usr/bin/env bash
# Sets everything up, builds, and runs the tests: the normal build, then the
# suite again built with AddressSanitizer and UndefinedBehaviorSanitizer.
# Tests labelled `slow` (gigabytes of copying) run only with --slow.
# Usage: scripts/test.sh [--slow]
set -euo pipefail
cd "$(dirname "$0")/.."
select=(-LE slow)
case "${1:-}" in
  --slow) select=() ;;
  "") ;;
  *) echo "usage: scripts/test.sh [--slow]" >&2; exit 2 ;;
esac
bash scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j"$(nproc)" "${select[@]}"
# The window tests again under a Wayland compositor (weston).
bash scripts/wayland-tests.sh build

cmake -S . -B build-sanitize -G Ninja -DMIROHA_SANITIZE=address,undefined \
  -DMIROHA_BUILD_BENCH=OFF >/dev/null
cmake --build build-sanitize -j"$(nproc)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j"$(nproc)" "${select[@]}"
if [ ${#select[@]} -gt 0 ]; then
  echo "test: all suites passed (the slow tests left out; --slow runs them)"
else
  echo "test: all suites passed"
fi
