#!/usr/bin/env bash
# Runs the window tests again under a Wayland compositor: weston on a socket
# of its own, the test programs with QT_QPA_PLATFORM=wayland, then weston
# (and the X server under it) is stopped. weston runs with its X11 backend
# inside Xvfb: its headless backend has no input seat, so no window could
# ever be active, take keyboard focus or own the clipboard, and Qt 6.4 ends
# with a crash when a menu or list pops up on a display without a seat. The
# X server only gives weston a screen and a keyboard; every window talks
# Wayland. The screenshots of the tests land in BUILD/screenshots/wayland/,
# beside weston's own picture of its screen with the browser open
# (desktop.png).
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

command -v Xvfb >/dev/null || { echo "wayland: Xvfb is missing (scripts/setup.sh installs xvfb)" >&2; exit 1; }

runtime=$(mktemp -d /tmp/miroha-wayland.XXXXXX)
chmod 700 "$runtime"
socket=wayland-miroha-$$
xvfb_pid=
weston_pid=
stop() {
  for pid in $weston_pid $xvfb_pid; do
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid"
      wait "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$runtime"
}
trap stop EXIT
cannot_start() {
  echo "wayland: $1; the window tests under Wayland are left out. Its log:"
  sed 's/^/  /' "$2"
  exit 0
}
# Waits up to ten seconds, while process $1 lives, for `test $2 $3` to hold.
await() {
  for _ in $(seq 100); do
    test "$2" "$3" && return 0
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  test "$2" "$3"
}
# The X server picks a free display and writes its number.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$runtime/display" \
  >"$runtime/xvfb.log" 2>&1 &
xvfb_pid=$!
await "$xvfb_pid" -s "$runtime/display" || cannot_start "the X server under weston could not start" "$runtime/xvfb.log"
display=:$(head -1 "$runtime/display")
DISPLAY=$display XDG_RUNTIME_DIR=$runtime weston --backend=x11-backend.so --socket="$socket" \
  --width=1600 --height=1000 --idle-time=0 --no-config --debug >"$runtime/weston.log" 2>&1 &
weston_pid=$!
await "$weston_pid" -S "$runtime/$socket" || cannot_start "weston could not start here" "$runtime/weston.log"
shots=$build/screenshots/wayland
mkdir -p "$shots"
wayland=(env XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland
  MIROHA_BINARY_DIR="$build" MIROHA_SCREENSHOT_DIR="$shots")

# The window test programs, as ctest knows them.
mapfile -t suites < <(ctest --test-dir "$build" -N -R '^ui_' | sed -n 's/^ *Test *#[0-9]*: *\(ui_[a-z_]*\)$/\1/p')
[ ${#suites[@]} -gt 0 ] || { echo "wayland: no window tests in $build" >&2; exit 1; }
failed=()
for suite in "${suites[@]}"; do
  if (cd "$build/tests/ui" && "${wayland[@]}" timeout 600 "$build/bin/$suite" \
    >"$runtime/$suite.log" 2>&1); then
    echo "wayland: $suite passed"
  else
    echo "wayland: $suite FAILED:"
    sed 's/^/  /' "$runtime/$suite.log" | tail -40
    failed+=("$suite")
  fi
done

# The browser in weston's picture of its whole screen, as a user sees it.
if command -v weston-screenshooter >/dev/null && [ -x "$build/bin/miroha-gui" ]; then
  sample=$(pwd)/samples/sample.pak
  (cd "$runtime" && "${wayland[@]}" XDG_CONFIG_HOME="$runtime/config" \
    "$build/bin/miroha-gui" --browse "$sample" >"$runtime/gui.log" 2>&1) &
  gui=$!
  sleep 4
  (cd "$runtime" && "${wayland[@]}" weston-screenshooter >/dev/null 2>&1) || true
  kill "$gui" 2>/dev/null || true
  wait "$gui" 2>/dev/null || true
  shot=$(find "$runtime" -maxdepth 1 -name 'wayland-screenshot-*.png' | head -1)
  if [ -n "$shot" ]; then
    mv "$shot" "$shots/desktop.png"
    echo "wayland: screenshots in $shots (weston's screen: desktop.png)"
  fi
fi
echo "${#suites[@]} window test programs under Wayland: $((${#suites[@]} - ${#failed[@]})) passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]
