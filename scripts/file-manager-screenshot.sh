#!/usr/bin/env bash
# A picture of a file manager showing the thumbnails of GRP pictures and PAK
# archives (of both versions) through the installed thumbnailer entry:
# PCManFM-Qt, which reads freedesktop thumbnailer entries, in an X server
# without a screen, over pictures and archives taken from the bundled
# sample. build/ is installed into a private prefix first (nothing goes
# into the system), which the file manager is pointed at.
# Usage: scripts/file-manager-screenshot.sh [OUTPUT.png]
#   (default build/screenshots/file-manager.png). Needs pcmanfm-qt,
#   dbus-run-session (dbus), xvfb-run and ImageMagick's import.
set -euo pipefail
cd "$(dirname "$0")/.."
output=$(realpath -m "${1:-build/screenshots/file-manager.png}")
for tool in pcmanfm-qt dbus-run-session xvfb-run import update-mime-database; do
  command -v $tool >/dev/null || { echo "file-manager-screenshot: $tool is missing" >&2; exit 1; }
done
work=$(mktemp -d /tmp/miroha-file-manager.XXXXXX)
trap 'rm -rf "$work"' EXIT
cmake --install build --prefix "$work/usr" >/dev/null
update-mime-database "$work/usr/share/mime"
folder=$work/ゲーム
mkdir -p "$folder"
build/bin/miroha unpack -q -o "$work/unpacked" samples/sample.pak
cp "$work"/unpacked/sample_pak/背景/*.grp "$work"/unpacked/sample_pak/立ち絵/*.grp "$folder/"
cp samples/sample.pak "$folder/sample.pak"
cp "$work/unpacked/sample_pak/入れ子.pak" "$folder/nested-v4.pak"

mkdir -p "$work/home/.config/pcmanfm-qt/default"
cat >"$work/home/.config/pcmanfm-qt/default/settings.conf" <<'CONF'
[FolderView]
Mode=icon
BigIconSize=96
ThumbnailIconSize=128
[Thumbnail]
ShowThumbnails=true
CONF
cat >"$work/run.sh" <<SCRIPT
#!/usr/bin/env bash
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache
export XDG_DATA_DIRS=$work/usr/share:/usr/local/share:/usr/share PATH=$work/usr/bin:\$PATH
export LANG=ja_JP.UTF-8
pcmanfm-qt "$folder" >"$work/pcmanfm.log" 2>&1 &
pid=\$!
sleep 8
import -window root -crop 640x480+0+0 "$output"
kill \$pid
SCRIPT
chmod +x "$work/run.sh"
mkdir -p "$(dirname "$output")"
xvfb-run -a -s "-screen 0 1024x768x24" dbus-run-session -- "$work/run.sh"
echo "file-manager-screenshot: $(find "$work/home/.cache/thumbnails" -name '*.png' | wc -l) thumbnails made; $output"
