#!/usr/bin/env bash
# Installs what miroha needs on Debian 12 (only the packages that are missing,
# as root or through sudo), then configures and builds into build/.
# Usage: scripts/setup.sh [extra cmake arguments]
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  g++ cmake ninja-build pkg-config
  libpng-dev zlib1g-dev libcli11-dev nlohmann-json3-dev
  gettext locales libc-l10n
  qt6-base-dev qt6-base-dev-tools fonts-ipafont-gothic qt6-translations-l10n libqt6svg6
  desktop-file-utils appstream shared-mime-info dpkg-dev file
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  imagemagick python3 python3-pil pngcheck sound-theme-freedesktop alsa-utils bc
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

# The locales the command line's tests run under (and a Japanese or English
# user needs): compiled into the system's locale archive with localedef,
# which the locales package provides; libc-l10n holds the system's error
# texts in Japanese.
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
for spec in ja_JP:UTF-8 ja_JP:EUC-JP en_US:UTF-8; do
  name=${spec%%:*}
  charset=${spec##*:}
  if ! locale -a 2>/dev/null | grep -qix "$name.$(echo "$charset" | tr -d - )"; then
    echo "setup: making the locale $name.$charset"
    "${sudo[@]}" localedef -i "$name" -f "$charset" "$name.$charset"
  fi
done

cmake -S . -B build -G Ninja "$@" >/dev/null
cmake --build build -j"$(nproc)"
