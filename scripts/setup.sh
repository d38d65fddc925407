#!/usr/bin/env bash
# Installs what miroha needs on Debian 12 (only the packages that are missing,
# as root or through sudo), then configures and builds into build/.
#
# Usage: scripts/setup.sh [--programs | --package] [extra cmake arguments]
#   (no profile)  everything a developer needs: the programs, the test suites,
#                 the benchmarks, the fuzzers and packaging; build/ is
#                 configured with the tests and benchmarks
#   --programs    only what building miroha and miroha-gui needs (and what the
#                 dialog needs to show its texts); build/ is configured with
#                 the tests and benchmarks off
#   --package     --programs, plus what `cpack -G DEB` needs
# Each profile sets the test and benchmark options of build/ explicitly, so
# switching between them reconfigures the same tree.
set -euo pipefail
cd "$(dirname "$0")/.."

# Building the two programs: the compiler and build tools, the libraries they
# link (libdeflate compresses the PNG files), CLI11 and nlohmann/json (header
# only), msgfmt for the message catalogues, Qt 6 (its -dev package brings moc,
# uic, rcc and the platform plugins), the Japanese glyphs of the dialog, Qt's
# translations of its standard dialogs and the SVG icon engine for the window
# icon; for the
# browser's sound previews Qt Multimedia (QAudioSink) and libvorbisfile, and
# pkg-config to find it (and libfuse 3); libfuse 3 for `miroha mount` (fuse3
# brings fusermount3, which mounts and unmounts for users other than root);
# libwebp (pkg-config finds it too) writes the WebP files.
programs=(
  g++ cmake ninja-build pkg-config
  libpng-dev zlib1g-dev libdeflate-dev libcli11-dev nlohmann-json3-dev libwebp-dev
  gettext
  qt6-base-dev qt6-base-dev-tools fonts-ipafont-gothic qt6-translations-l10n libqt6svg6
  qt6-multimedia-dev libvorbis-dev
  libfuse3-dev fuse3
)
# `cpack -G DEB`: dpkg-shlibdeps computes the package's dependencies, and
# CPack asks `file` which installed files are programs.
packaging=(dpkg-dev file)
# Only the tests, benchmarks and developer tools need these: GoogleTest and
# Google Benchmark, clang with its sanitizer and fuzzer run-times, the
# locales the command line's tests run under (localedef comes with locales,
# the system's error texts in Japanese with libc-l10n), the validators of the
# desktop file, metadata and file types (and xdg-mime with the reader of the
# shared MIME database it asks, lintian for the package), the third-party
# readers and writers
# the output is checked against (webp: dwebp reads the WebP files back and
# cwebp is the peer of their benchmark), sound files used as content, bc for the
# benchmark script, zopfli and optipng as peers of the PNG benchmark, bsdtar
# (libarchive-tools) as a second peer of the small-entry benchmark, debootstrap for scripts/check-package.sh, and an X
# server without a screen (xvfb-run) for pictures of the dialog in a real
# window, and xwininfo (x11-utils) to see which window the program opened; translate-toolkit's pofilter reads the catalogues `miroha text
# export` writes (gettext, above, brings msgfmt and msgmerge); the Wayland
# compositor weston and Qt's Wayland platform, under which the window tests
# run again, and bubblewrap, the sandbox GNOME runs thumbnailers in, under
# which the thumbnailer's test runs.
development=(
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  locales libc-l10n
  desktop-file-utils appstream shared-mime-info xdg-utils libfile-mimeinfo-perl lintian
  imagemagick python3 python3-pil pngcheck sound-theme-freedesktop alsa-utils bc libarchive-tools
  webp zopfli optipng
  debootstrap
  xvfb xauth x11-utils
  translate-toolkit
  weston qt6-wayland bubblewrap
)

profile=full
case "${1:-}" in
  --programs | --package)
    profile=${1#--}
    shift
    ;;
esac
case $profile in
  programs)
    packages=("${programs[@]}")
    options=(-DMIROHA_BUILD_TESTS=OFF -DMIROHA_BUILD_BENCH=OFF)
    ;;
  package)
    packages=("${programs[@]}" "${packaging[@]}")
    options=(-DMIROHA_BUILD_TESTS=OFF -DMIROHA_BUILD_BENCH=OFF)
    ;;
  full)
    packages=("${programs[@]}" "${packaging[@]}" "${development[@]}")
    options=(-DMIROHA_BUILD_TESTS=ON -DMIROHA_BUILD_BENCH=ON)
    ;;
esac

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

# The locales the command line's tests run under, compiled into the system's
# locale archive with localedef. A user's own locale is the system's business.
if [ "$profile" = full ]; then
  for spec in ja_JP:UTF-8 ja_JP:EUC-JP en_US:UTF-8; do
    name=${spec%%:*}
    charset=${spec##*:}
    if ! locale -a 2>/dev/null | grep -qix "$name.$(echo "$charset" | tr -d -)"; then
      echo "setup: making the locale $name.$charset"
      "${sudo[@]}" localedef -i "$name" -f "$charset" "$name.$charset"
    fi
  done
fi

# The caller's arguments come last, so they can override the profile's options.
cmake -S . -B build -G Ninja "${options[@]}" "$@" >/dev/null
cmake --build build -j"$(nproc)"
