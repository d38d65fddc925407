// Fixtures of the browser tests: a nested archive with an entry of every
// kind the preview shows (built with the test builders, times of their own),
// and the helpers that drive a BrowserWindow until what it does in the
// background is done.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "ui/browser/archive_session.h"

namespace miroha::ui::browser {
class BrowserWindow;
}

namespace miroha::ui::browser::testing {

// The real sounds the archive carries.
inline constexpr char kOggSound[] = "/usr/share/sounds/freedesktop/stereo/bell.oga";
inline constexpr char kWaveSound[] = "/usr/share/sounds/alsa/Noise.wav";

// The script's text, and its CP932 bytes in the archive.
QString scriptText();

// Writes the test archive to `path` (native). Its entries (UTF-8 names):
//   bg/8bit.grp, bg/24bit.grp, ev/32bit.grp (alpha), img/rle8.bmp (written
//   by ImageMagick), img/icon.dat (a PNG with alpha), se/bell.ogg,
//   se/noise.wav, script/op.txt (CP932), script/utf8.txt, data/blob.bin,
//   cut.grp (a picture cut short: plain data), bad/broken.bmp (a bitmap the
//   normaliser refuses), bad/broken.pak (whose entry lost.txt
//   lies past its end), sub.pak
//   holding x/d.grp, readme.txt and inner.pak (version 4) holding deep.txt
//   and deep.grp.
// `scratch` is a directory for ImageMagick's files.
void writeNestedArchive(const std::string& path, const std::string& scratch);

// Runs the event loop until `condition` holds; false after `timeoutMs`.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 20000);

// Waits until the window has opened every file and its tree knows the kind
// of every entry, nested archives' entries included (it asks for them all).
bool identifyEverything(BrowserWindow& window, int timeoutMs = 30000);

// The node whose path inside its file is `path` ("sub.pak/x/d.grp"), among
// the rows the tree has; null when there is none.
Node* findNode(BrowserWindow& window, const std::string& path);

// Selects `path`, waits for its preview and returns true when it came.
bool preview(BrowserWindow& window, const std::string& path, int timeoutMs = 20000);

// Every regular file below `root` with its bytes and modification time, as
// "relative path\tsize\tmtime\tchecksum" lines, sorted.
QStringList treeOf(const QString& root);

// The miroha program beside the tests.
std::string mirohaProgram();

}  // namespace miroha::ui::browser::testing
