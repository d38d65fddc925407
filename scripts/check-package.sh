#!/usr/bin/env bash
# Shows that the Debian package installs and runs on a clean Debian 12.
#
# 1. Makes a minimal Debian 12 root with debootstrap.
# 2. Unless --deb names a package already built, copies the source tree into a
#    copy of that root, sets up there with `scripts/setup.sh --package` (so the
#    lean package list is shown to be enough) and builds the package with
#    `cpack -G DEB`; the package is kept in build-package/.
# 3. In a second, untouched copy of the root, installs the package with
#    apt-get (its dependencies from the mirror, without recommended packages,
#    so its Depends alone must suffice) and runs the installed programs:
#    `miroha --version`, `man miroha`, a conversion of the bundled sample, an
#    error in English, `miroha-gui --version`, the bash completion, and the
#    dialog converting the sample as an ordinary user.
# Before installing it checks that the package holds every file it must, that
# lintian finds no error in it, and which file types xdg-mime gives a
# version 4 and a version 5 archive and a GRP picture once the package's
# files are in a staging prefix with its MIME database updated.
#
# Needs root, debootstrap, lintian and xdg-mime (scripts/setup.sh installs
# them), the network and a few minutes; CI does not run it.
# Usage: scripts/check-package.sh [--deb FILE] [--mirror URL] [--keep]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

deb=
mirror=http://deb.debian.org/debian
keep=false
while [ $# -gt 0 ]; do
  case $1 in
    --deb)
      deb=$(realpath "$2")
      shift 2
      ;;
    --mirror)
      mirror=$2
      shift 2
      ;;
    --keep)
      keep=true
      shift
      ;;
    *)
      echo "usage: scripts/check-package.sh [--deb FILE] [--mirror URL] [--keep]" >&2
      exit 2
      ;;
  esac
done
if [ "$(id -u)" -ne 0 ]; then
  echo "check-package: needs root (debootstrap and chroot)" >&2
  exit 2
fi
if ! command -v debootstrap >/dev/null; then
  echo "check-package: debootstrap is missing (scripts/setup.sh installs it)" >&2
  exit 2
fi
if [ -n "$deb" ] && [ ! -f "$deb" ]; then
  echo "check-package: $deb: no such package" >&2
  exit 2
fi

work=$(mktemp -d /var/tmp/miroha-check.XXXXXX)
# Each root has its own /proc mounted; it is unmounted before anything is
# removed, and the removal never crosses into another file system.
cleanup() {
  for root in "$work"/*/; do
    if mountpoint -q "${root}proc"; then umount "${root}proc"; fi
  done
  if $keep; then
    echo "check-package: kept $work"
  else
    rm -rf --one-file-system "$work"
  fi
}
trap cleanup EXIT

started=$SECONDS
step() { printf '\ncheck-package: %s (%ds)\n' "$*" $((SECONDS - started)); }

# Runs a command as root inside a root, with a plain environment.
inside() {
  local root=$1
  shift
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    DEBIAN_FRONTEND=noninteractive "$@"
}

# Makes $work/NAME a copy of the clean root, with /proc, ready to be changed.
fresh_root() {
  cp -a "$work/base" "$work/$1"
  mount -t proc proc "$work/$1/proc"
}

step "making a clean Debian 12 root from $mirror"
debootstrap --variant=minbase bookworm "$work/base" "$mirror" >"$work/debootstrap.log" 2>&1 || {
  tail -20 "$work/debootstrap.log" >&2
  exit 1
}
# As an installed system has them: the point release's updates and security.
cat >"$work/base/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
EOF
echo "check-package: $(inside "$work/base" dpkg-query -W | wc -l) packages in the clean root"

if [ -z "$deb" ]; then
  step "building the package in a clean root with scripts/setup.sh --package"
  fresh_root build
  builder=$work/build
  mkdir -p "$builder/src/miroha"
  # The tracked files and new ones not ignored: what a fresh checkout with
  # the present changes holds, without build trees.
  if git -C "$repo" rev-parse --git-dir >/dev/null 2>&1; then
    git -C "$repo" ls-files -z --cached --others --exclude-standard |
      (cd "$repo" && tar --null --files-from=- -cf -) | tar -C "$builder/src/miroha" -xf -
  else
    tar -C "$repo" --exclude='./build*' --exclude=./out -cf - . | tar -C "$builder/src/miroha" -xf -
  fi
  before=$(inside "$builder" dpkg-query -W | wc -l)
  inside "$builder" bash -c 'cd /src/miroha && bash scripts/setup.sh --package' \
    >"$work/build.log" 2>&1 || {
    tail -30 "$work/build.log" >&2
    exit 1
  }
  after=$(inside "$builder" dpkg-query -W | wc -l)
  echo "check-package: the set-up installed $((after - before)) packages"
  inside "$builder" bash -c 'cd /src/miroha/build && cpack -G DEB >/dev/null'
  mkdir -p "$repo/build-package"
  rm -f "$repo"/build-package/miroha_*.deb
  cp "$builder"/src/miroha/build/miroha_*.deb "$repo/build-package/"
  deb=$(ls "$repo"/build-package/miroha_*.deb)
  echo "check-package: built $deb"
fi

step "the files of $(basename "$deb")"
contents=$(dpkg-deb --contents "$deb")
echo "$contents"
dpkg-deb --field "$deb" Depends Recommends
missing=0
for path in \
  usr/bin/miroha usr/bin/miroha-gui usr/share/man/man1/miroha.1 usr/share/man/man1/miroha-gui.1 \
  usr/share/doc/miroha/copyright usr/share/doc/miroha/changelog.gz \
  usr/share/bash-completion/completions/miroha \
  usr/share/locale/ja/LC_MESSAGES/miroha.mo usr/share/locale/en/LC_MESSAGES/miroha.mo \
  usr/share/applications/org.miroha.converter.desktop \
  usr/share/icons/hicolor/scalable/apps/org.miroha.converter.svg \
  usr/share/mime/packages/org.miroha.converter.xml \
  usr/share/metainfo/org.miroha.converter.metainfo.xml; do
  # The manual page may be stored compressed.
  if ! grep -Eq " \./$path(\.gz)?$" <<<"$contents"; then
    echo "check-package: the package lacks /$path" >&2
    missing=1
  fi
done
if [ $missing -ne 0 ]; then exit 1; fi

step "lintian"
# Errors fail the check; warnings and notes are shown.
lintian --tag-display-limit 0 --info "$deb" || {
  echo "check-package: lintian found errors" >&2
  exit 1
}

step "file types in a staging prefix"
stage=$work/stage
dpkg-deb -x "$deb" "$stage"
update-mime-database "$stage/usr/share/mime"
types=$work/types
mkdir -p "$types/v4"
echo "a file" >"$types/v4/a.txt"
cp "$repo/samples/sample.pak" "$types/version5.pak"
"$stage/usr/bin/miroha" pack --version 4 -o "$types/version4.pak" "$types/v4" >/dev/null
"$stage/usr/bin/miroha" unpack -q -o "$types/unpacked" "$types/version5.pak"
picture=$(find "$types/unpacked" -name '*.grp' | head -n 1)
cp "$picture" "$types/picture.grp"
for file in version4.pak version5.pak picture.grp; do
  printf '%s: xdg-mime %s, gio %s\n' "$file" \
    "$(XDG_DATA_DIRS="$stage/usr/share:/usr/share" xdg-mime query filetype "$types/$file")" \
    "$(XDG_DATA_DIRS="$stage/usr/share:/usr/share" gio info -a standard::content-type \
         "$types/$file" | sed -n 's/.*content-type: //p')"
done
for type in application/x-miroha-pak application/x-pak image/x-miroha-grp; do
  printf '%s is opened by %s\n' "$type" \
    "$(XDG_DATA_DIRS="$stage/usr/share:/usr/share" xdg-mime query default "$type" 2>/dev/null)"
done

step "installing it in another clean root"
fresh_root install
target=$work/install
cp "$deb" "$target/tmp/"
cp "$repo/samples/sample.pak" "$target/tmp/sample.pak"
inside "$target" apt-get update -qq
inside "$target" apt-get install -y -qq --no-install-recommends "/tmp/$(basename "$deb")" man-db \
  >"$work/install.log" 2>&1 || {
  tail -30 "$work/install.log" >&2
  exit 1
}
echo "check-package: installed; $(inside "$target" dpkg-query -W | wc -l) packages in the root now"

# Each check prints its command and what it printed; the first failure ends
# the script. The dialog runs as an ordinary user, as it would on a desktop.
run() {
  printf '\n$ %s\n' "$*"
  inside "$target" bash -c "$*"
}
run_as_user() {
  printf '\n%s$ %s\n' "$user" "$*"
  chroot --userspec="$user:$user" "$target" /usr/bin/env -i HOME="/home/$user" \
    PATH=/usr/bin:/bin LANG=C.UTF-8 bash -c "$*"
}
user=tester
inside "$target" useradd --create-home "$user"

step "running the installed programs"
run 'miroha --version'
run 'MANWIDTH=80 MANPAGER=cat man miroha | head -n 12'
run 'cd /tmp && miroha convert -o /tmp/out sample.pak && find out -type f | sort'
run 'LANGUAGE=en LANG=C.UTF-8 miroha convert -o /tmp/out missing.pak; test $? -eq 1'
run 'miroha-gui --version'
run 'source /usr/share/bash-completion/completions/miroha && complete -p miroha'
# Started with a file, the dialog converts it at once into ~/miroha (an
# installed program's output folder when there are no XDG user folders); it
# must write the same files, byte for byte, as the command line did, then it
# is closed.
run_as_user 'QT_QPA_PLATFORM=offscreen miroha-gui /tmp/sample.pak 2>~/gui.log & gui=$!
  same() { diff -r -q /tmp/out ~/miroha >/dev/null 2>&1; }
  for attempt in $(seq 60); do same && break; sleep 0.5; done
  kill $gui
  if same; then echo "the dialog wrote the same $(find ~/miroha -type f | wc -l) files"
  else diff -r /tmp/out ~/miroha; cat ~/gui.log; false; fi'

step "done: the package installs and runs on a clean Debian 12"
