#!/usr/bin/env bash
# Runs the window tests again under a Wayland compositor: weston with its
# headless backend (no screen, no input devices) on a socket of its own, the
# test programs with QT_QPA_PLATFORM=wayland, then weston is stopped. Their
# screenshots land in BUILD/screenshots/ as under the offscreen platform.
# Only when weston cannot start at all (its log is shown) are the tests
# left out, with a line saying so; a test that fails fails the script.
# Usage: scripts/wayland-tests.sh [BUILD] ; BUILD defaults to build.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
command -v weston >/dev/null || { echo "wayland: weston is missing (scripts/setup.sh installs it)" >&2; exit 1; }
[ -e /usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so ] ||
  [ -n "$(find /usr/lib -path '*qt6/plugins/platforms/libqwayland-generic.so' -print -quit)" ] ||
  { echo "wayland: Qt's Wayland platform is missing (scripts/setup.sh installs qt6-wayland)" >&2; exit 1; }

runtime=$(mktemp -d /tmp/miroha-wayland.XXXXXX)
chmod 700 "$runtime"
socket=wayland-miroha-$$
weston_pid=
stop() {
  if [ -n "$weston_pid" ] && kill -0 "$weston_pid" 2>/dev/null; then
    kill "$weston_pid"
    wait "$weston_pid" 2>/dev/null || true
  fi
  rm -rf "$runtime"
}
trap stop EXIT
XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --socket="$socket" \
  --width=1920 --height=1080 --idle-time=0 --no-config >"$runtime/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 100); do
  [ -S "$runtime/$socket" ] && break
  kill -0 "$weston_pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -S "$runtime/$socket" ]; then
  echo "wayland: weston could not start here; the window tests under Wayland are left out. Its log:"
  sed 's/^/  /' "$runtime/weston.log"
  exit 0
fi

# The window test programs, as ctest knows them.
mapfile -t suites < <(ctest --test-dir "$build" -N -R '^ui_' | sed -n 's/^ *Test *#[0-9]*: *\(ui_[a-z_]*\)$/\1/p')
[ ${#suites[@]} -gt 0 ] || { echo "wayland: no window tests in $build" >&2; exit 1; }
failed=()
for suite in "${suites[@]}"; do
  if (cd "$build/tests/ui" && env XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket" \
    QT_QPA_PLATFORM=wayland MIROHA_BINARY_DIR="$build" timeout 600 "$build/bin/$suite" \
    >"$runtime/$suite.log" 2>&1); then
    echo "wayland: $suite passed"
  else
    echo "wayland: $suite FAILED:"
    sed 's/^/  /' "$runtime/$suite.log" | tail -40
    failed+=("$suite")
  fi
done
echo "${#suites[@]} window test programs under Wayland: $((${#suites[@]} - ${#failed[@]})) passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]
