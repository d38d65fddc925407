/*
 * Builds the test archive in memory from the inside out, and polls a BrowserWindow until its
 * background work has settled. The archive's pictures, texts and bytes are generated from fixed
 * numbers, two sounds are read from the system, and finished inner archives become plain entries
 * of the outer ones. The waiting helpers share one pattern: a condition is asked again and again
 * while the event loop runs, and each pass may start more work. Nested entries have no rows until
 * their archive is identified, so identifyEverything comes before findNode or preview for a path
 * inside one.
 */
#include "browser_fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTreeView>
#include <QItemSelectionModel>
#include <iconv.h>

#include "platform/encoding.h"
#include "support/bmp_builder.h"
#include "support/grp_builder.h"
#include "support/pak_builder.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/third_party.h"
#include "ui/browser/archive_model.h"
#include "ui/browser/browser_window.h"
#include "ui/browser/preview_pane.h"
#include "ui_fixtures.h"

namespace miroha::ui::browser::testing {
namespace {

using miroha::testing::PakEntrySpec;
using miroha::testing::PakOptions;

// Names are CP932 with backslashes inside archives.
std::string stored(const char* utf8) { return platform::toInternal(utf8); }

// Each entry gets a minute of its own, so a time that ended up on the wrong entry shows in a
// comparison.
FileTime timeAt(uint32_t minute) {
  // 2026-12-20 12:00 UTC plus the minutes, in FILETIME ticks.
  const uint64_t unix = 1797768000ull + minute * 60ull;
  // 11644473600 is the seconds from 1601, where FILETIME starts, to 1970, and a tick is 100 ns.
  // Minute 1 gives (1797768060 + 11644473600) * 10000000 = 134422416600000000, which needs the
  // 64-bit arithmetic.
  return fileTimeFromTicks((unix + 11644473600ull) * 10000000ull);
}

// Text as CP932 bytes, by iconv (the names' conversion would escape a
// backslash).
std::vector<uint8_t> cp932(const QString& text) {
  QByteArray utf8 = text.toUtf8();
  // Room enough for any text: a character takes at most two bytes in CP932 and at least one in
  // UTF-8.
  std::vector<uint8_t> out(utf8.size() * 2 + 4);
  iconv_t cd = iconv_open("CP932", "UTF-8");
  char* in = utf8.data();
  size_t inLeft = utf8.size();
  char* to = reinterpret_cast<char*>(out.data());
  size_t outLeft = out.size();
  iconv(cd, &in, &inLeft, &to, &outLeft);
  iconv_close(cd);
  // iconv lowers outLeft by what it wrote, so this keeps just the converted bytes. "lost" starts
  // with 12 bytes of room, leaves 8 and ends as 4.
  out.resize(out.size() - outLeft);
  return out;
}

// A run-length bitmap whose code runs past its pixels: accepted as a
// bitmap, refused by the normaliser.
std::vector<uint8_t> brokenBitmap() {
  miroha::testing::BitmapShape shape;
  shape.width = 4;
  shape.height = 2;
  shape.bitCount = 8;
  // 1 is BI_RLE8, run-length coding of 8-bit pixels.
  shape.compression = 1;
  miroha::testing::setColourTable(shape, miroha::testing::rgbQuads({{0, 0, 0}, {255, 0, 0}}));
  // A single pair, four pixels of palette index 1. It fills one row of the 4 x 2 picture; the
  // other row has no code, and no end-of-bitmap mark follows.
  shape.pixels = {4, 1};
  shape.sizeImage = 2;
  return miroha::testing::buildBitmap(shape);
}

// A 32-bit bitmap whose alpha varies, as a PNG by the converter's encoder.
std::vector<uint8_t> pngWithAlpha() {
  miroha::testing::GrpPicture picture = miroha::testing::samplePicture(23, 17, 32, 7);
  // The fourth byte of each 32-bit pixel is its alpha. The cast keeps the value modulo 256: byte 3
  // gets 21, byte 7 gets 49, byte 39 gets 273 - 256 = 17.
  for (size_t i = 3; i < picture.pixels.size(); i += 4) picture.pixels[i] = uint8_t(i * 7);
  return miroha::testing::pngFromBmp(miroha::testing::buildBitmap(picture), 6);
}

std::vector<uint8_t> grpWithAlpha() {
  miroha::testing::GrpPicture picture = miroha::testing::samplePicture(41, 29, 32, 3);
  // Alpha again, in steps of 20 from 16. Byte 51 gives 256, which wraps to 0, so fully transparent
  // pixels occur too.
  for (size_t i = 3; i < picture.pixels.size(); i += 4) picture.pixels[i] = uint8_t(i * 5 + 1);
  return miroha::testing::buildGrp(picture);
}

}  // namespace

// Chosen for what a conversion may lose: half-width katakana, ① and Ⅱ (in CP932 but not in plain
// Shift_JIS), a backslash, a wide tilde, and both CRLF and LF line ends.
QString scriptText() {
  return QStringLiteral(
      "「おはよう」と彼女は言った。\r\n表示テスト、ソース。ﾊﾝｶｸ①Ⅱ\r\n\\ と ～ の行\n");
}

void writeNestedArchive(const std::string& path, const std::string& scratch) {
  using miroha::testing::buildGrp;
  using miroha::testing::samplePicture;
  miroha::testing::TempDir dir(scratch);
  const auto rle = miroha::testing::imageMagickRle8(dir, 30, 20);
  const std::vector<PakEntrySpec> inner = {
      {stored("deep.txt"), cp932(QStringLiteral("いちばん奥\n")), timeAt(40)},
      {stored("deep.grp"), buildGrp(samplePicture(16, 12, 24, 9)), timeAt(41)},
  };
  PakOptions version4;
  version4.version = 4;
  const std::vector<PakEntrySpec> sub = {
      {stored("x/d.grp"), buildGrp(samplePicture(20, 10, 8, 5)), timeAt(30)},
      {stored("readme.txt"), cp932(QStringLiteral("入れ子の中です\n")), timeAt(31)},
      {stored("inner.pak"), miroha::testing::buildPak(inner, version4), timeAt(32)},
  };
  std::vector<uint8_t> cut = buildGrp(samplePicture(64, 48, 24, 2));
  cut.resize(cut.size() / 2);
  // An archive whose entry's record points past its end (its offset is
  // within the archive, but not once the data area's start is added): the
  // index reads, the entry does not.
  std::vector<PakEntrySpec> lost = {
      {stored("lost.txt"), cp932(QStringLiteral("lost")), timeAt(50)}};
  // The first build serves to learn the archive's size; the second one, below, carries the changed
  // offset. With a size of T the entry starts at T - 4, and any data start added to that puts its
  // four bytes beyond T.
  const uint32_t total = static_cast<uint32_t>(miroha::testing::buildPak(lost).size());
  lost[0].offset = total - static_cast<uint32_t>(lost[0].data.size());
  const std::vector<uint8_t> brokenArchive = miroha::testing::buildPak(lost);
  std::vector<uint8_t> blob(3000);
  // 131 is odd, so each run of 256 bytes holds every byte value once, zero and control codes
  // included: nothing a text check could take for text.
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<uint8_t>(i * 131 + 7);
  const std::string utf8Text = "UTF-8 で書いたテキスト\n";
  const std::vector<PakEntrySpec> outer = {
      {stored("bg/8bit.grp"), buildGrp(samplePicture(37, 21, 8, 1)), timeAt(0)},
      {stored("bg/24bit.grp"), buildGrp(samplePicture(50, 33, 24, 2)), timeAt(1)},
      {stored("ev/32bit.grp"), grpWithAlpha(), timeAt(2)},
      {stored("img/rle8.bmp"), rle.file, timeAt(3)},
      {stored("img/icon.dat"), pngWithAlpha(), timeAt(4)},
      {stored("se/bell.ogg"), miroha::testing::readFile(kOggSound), timeAt(5)},
      {stored("se/noise.wav"), miroha::testing::readFile(kWaveSound), timeAt(6)},
      {stored("script/op.txt"), cp932(scriptText()), timeAt(7)},
      {stored("script/utf8.txt"), std::vector<uint8_t>(utf8Text.begin(), utf8Text.end()),
       timeAt(8)},
      {stored("data/blob.bin"), blob, timeAt(9)},
      {stored("cut.grp"), cut, timeAt(10)},
      {stored("bad/broken.bmp"), brokenBitmap(), timeAt(12)},
      {stored("bad/broken.pak"), brokenArchive, timeAt(13)},
      {stored("sub.pak"), miroha::testing::buildPak(sub), timeAt(11)},
  };
  miroha::testing::writeFile(path, miroha::testing::buildPak(outer));
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
  return miroha::ui::testing::waitUntil(condition, timeoutMs);
}

namespace {

// Asks for the kind of every entry below `node`; true when all are known.
bool askBelow(ArchiveModel& model, Node* node) {
  bool known = true;
  for (const auto& child : node->children) {
    if (child->type == NodeType::entry && child->kind == nullptr) {
      model.requestKind(child.get());
      known = false;
    }
    if (!askBelow(model, child.get())) known = false;
  }
  return known;
}

// Depth first, parents before children. Folders are searched but not returned, so a caller who
// wants one takes the parent of an entry in it. The node stays the tree's.
Node* findBelow(Node* node, const std::string& path) {
  for (const auto& child : node->children) {
    if (child->type != NodeType::folder && child->pathInFile() == path) return child.get();
    if (Node* found = findBelow(child.get(), path)) return found;
  }
  return nullptr;
}

}  // namespace

bool identifyEverything(BrowserWindow& window, int timeoutMs) {
  return waitUntil(
      [&] {
        // Until the files are open their sessions may be missing, and an empty tree would count as
        // known.
        if (window.openingFiles() > 0) return false;
        bool known = true;
        for (const auto& session : window.model()->sessions()) {
          if (!askBelow(*window.model(), session->root())) known = false;
        }
        // Each poll can reach one nesting level further, as identified archives add rows. An entry
        // that cannot be read must get a kind as well, or this runs into the timeout.
        return known && window.model()->pendingKinds() == 0;
      },
      timeoutMs);
}

// With several files open the first match in session order wins, so a path found in two of them
// gives the earlier file's node.
Node* findNode(BrowserWindow& window, const std::string& path) {
  for (const auto& session : window.model()->sessions()) {
    if (Node* found = findBelow(session->root(), path)) return found;
  }
  return nullptr;
}

bool preview(BrowserWindow& window, const std::string& path, int timeoutMs) {
  Node* node = findNode(window, path);
  if (node == nullptr) return false;
  bool shown = false;
  // Connected before the selection, so a preview that is ready at once is counted too. The page
  // alone would not do, since the previous entry's page is still up when the wait begins.
  const auto connection = QObject::connect(window.preview(), &PreviewPane::shown,
                                           [&] { shown = true; });
  window.selectNode(node);
  const bool came = waitUntil(
      [&] { return shown && window.preview()->page() != PreviewPane::Page::loading; }, timeoutMs);
  // The slot writes to a local variable, so it must not outlive this call.
  QObject::disconnect(connection);
  return came;
}

QStringList treeOf(const QString& root) {
  QStringList lines;
  // Files alone are listed: an empty folder leaves no line, and a root that does not exist gives
  // an empty list.
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray sum = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
    const QFileInfo info(path);
    lines.append(QStringLiteral("%1\t%2\t%3\t%4")
                     .arg(QDir(root).relativeFilePath(path))
                     .arg(info.size())
                     .arg(info.lastModified().toSecsSinceEpoch())
                     .arg(QString::fromLatin1(sum.toHex())));
  }
  // The iterator promises no order; sorted, two trees can be compared as lists.
  lines.sort();
  return lines;
}

std::string mirohaProgram() { return miroha::testing::programPath("miroha"); }

}  // namespace miroha::ui::browser::testing
