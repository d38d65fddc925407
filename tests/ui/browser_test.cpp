// The browser through its real window (offscreen): the tree against `list
// --json --recursive`, the previews against what `convert` writes, the
// player's lengths, the text, extraction against `convert --include`, and
// damaged entries (the fuzz seeds and their mutations) through the preview.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSettings>
#include <QSplitter>
#include <QTest>
#include <QTreeView>
#include <QUrl>
#include <map>
#include <random>

#include "browser_fixtures.h"
#include "formats/input_format.h"
#include "io/memory_stream.h"
#include "output/image_encoders.h"
#include "platform/encoding.h"
#include "support/grp_builder.h"
#include "support/numbered_name.h"
#include "support/pak_builder.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "ui/browser/archive_model.h"
#include "ui/browser/browser_texts.h"
#include "ui/browser/browser_window.h"
#include "ui/browser/preview_pane.h"
#include "ui/browser/sound_player.h"
#include "ui/browser/thumbnail_model.h"
#include "ui_fixtures.h"
#include "walk/entry_plan.h"

using namespace miroha::ui::browser;
using namespace miroha::ui::browser::testing;
using miroha::testing::TempDir;
using miroha::testing::runProcess;

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// The entries of the archive `holder` stands for (a file, or an opened
// nested archive), found through its folders, by their path in it.
void entriesOf(Node* node, const ArchiveSource* source, std::map<QString, Node*>* out) {
  for (const auto& child : node->children) {
    // Rows of an opened nested archive have a source of their own and are left to the comparison
    // of that archive.
    if (child->source != source) continue;
    // Paths are relative to the archive: x/d.grp and not sub.pak/x/d.grp. Two entries of one path
    // share a slot, which the count in compareArchive then shows.
    if (child->type == NodeType::entry) (*out)[q(child->pathInArchive())] = child.get();
    if (child->type == NodeType::folder) entriesOf(child.get(), source, out);
  }
}

// Compares one archive of the listing with the tree, nested ones included;
// an empty result means they agree.
QString compareArchive(const QJsonArray& entries, Node* holder, ArchiveModel& model) {
  // A file's rows belong to the source it was opened with, a nested archive's rows to the source
  // opened from the entry.
  const ArchiveSource* source = holder->type == NodeType::file ? holder->source
                                                                : holder->nested.get();
  std::map<QString, Node*> nodes;
  entriesOf(holder, source, &nodes);
  // The count catches rows the listing lacks; the lookups below catch the reverse.
  if (static_cast<size_t>(entries.size()) != nodes.size()) {
    return QStringLiteral("%1 entries listed, %2 in the tree").arg(entries.size()).arg(nodes.size());
  }
  for (const QJsonValue& value : entries) {
    const QJsonObject entry = value.toObject();
    const QString path = entry[QStringLiteral("path")].toString();
    const auto found = nodes.find(path);
    if (found == nodes.end()) return path + QStringLiteral(": not in the tree");
    // Values are read through the model's roles, as a view would get them, and not from the node.
    const QModelIndex index = model.indexOf(found->second);
    const QString kind = model.data(index, KindRole).toString();
    const qulonglong size = model.data(index, SizeRole).toULongLong();
    const QString time = model.data(index, TimeRole).toString();
    if (kind != entry[QStringLiteral("kind")].toString()) {
      return path + QStringLiteral(": kind ") + kind;
    }
    // The listing has no size for an entry it could not read; the tree keeps
    // the index's, and the entry's error.
    if (entry[QStringLiteral("size")].isNull()) {
      if (found->second->error.isEmpty()) return path + QStringLiteral(": read, unlike the listing");
    } else if (size != static_cast<qulonglong>(entry[QStringLiteral("size")].toInteger())) {
      return path + QStringLiteral(": size %1").arg(size);
    }
    // A null time in the listing matches an empty one in the tree.
    const QString listed = entry[QStringLiteral("time")].isNull()
                               ? QString()
                               : entry[QStringLiteral("time")].toString();
    if (time != listed) return path + QStringLiteral(": time ") + time;
    // An archive that was refused has no such list, so the descent ends there. The path is put in
    // front of what comes back, which makes a difference deep down read like "sub.pak/x/d.grp:
    // size 5".
    if (entry.contains(QStringLiteral("entries"))) {
      const QString nested = compareArchive(entry[QStringLiteral("entries")].toArray(),
                                            found->second, model);
      if (!nested.isEmpty()) return path + QStringLiteral("/") + nested;
    }
  }
  return QString();
}

// Images of different formats do not compare equal even when they look the same, for example an
// indexed one and a 32-bit one. Both sides go through this first.
QImage argb(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32); }

// An independent length of an Ogg Vorbis file: the granule position of its
// last page over the sample rate of its identification header.
int64_t oggLengthMs(const std::string& path) {
  const std::vector<uint8_t> bytes = miroha::testing::readFile(path);
  // Little-endian number of `count` bytes, highest byte first into the value: 44 AC 00 00 gives
  // 44100.
  auto le = [&](size_t at, int count) {
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[at + i];
    return value;
  };
  uint64_t granule = 0;
  // Tries each offset for a page's capture pattern and keeps the last granule position, which
  // counts the samples up to the end of that page. A page header has at least 27 bytes, hence the
  // bound.
  for (size_t at = 0; at + 27 <= bytes.size(); ++at) {
    if (std::memcmp(bytes.data() + at, "OggS", 4) == 0) granule = le(at + 6, 8);
  }
  // The first page holds the identification packet: "\x01vorbis", version,
  // channels, then the rate.
  const size_t packet = 27 + bytes[26];
  const uint64_t rate = le(packet + 12, 4);
  // Whole milliseconds, cut and not rounded: 22050 samples at 44100 Hz give 500.
  return static_cast<int64_t>(granule * 1000 / rate);
}

// The length of a WAVE file as Python's wave module reads it.
int64_t waveLengthMs(const std::string& path) {
  const auto result = runProcess(
      "python3",
      {"-c", "import sys, wave; w = wave.open(sys.argv[1]); "
             "print(w.getnframes() * 1000 // w.getframerate())",
       path});
  // Throws when the script printed no number, which fails the test.
  return std::stoll(result.out);
}

}  // namespace

class BrowserTest : public QObject {
  Q_OBJECT

 private:
  TempDir scratch_;
  // Path of the shared archive; empty until initTestCase has written it.
  std::string archive_;
  TempDir settings_;

  // A window over the test archive, its output below `output`.
  std::unique_ptr<BrowserWindow> openWindow(const std::string& output) {
    // The window comes back active, so key presses and focus work, and with its files opened.
    // Entry kinds and nested rows are not waited for; a test that needs them calls
    // identifyEverything. Null means that one of the two waits ran out.
    auto window = std::make_unique<BrowserWindow>();
    window->setOutputDirectory(q(output));
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get())) return nullptr;
    // Opening goes on in the background after this returns, hence the wait.
    window->openFiles({q(archive_)});
    if (!waitUntil([&] { return window->openingFiles() == 0; })) return nullptr;
    return window;
  }

 private slots:
  void initTestCase() {
    // Settings of these windows go to a folder of their own.
    qputenv("XDG_CONFIG_HOME", settings_.path().c_str());
    qputenv("XDG_CACHE_HOME", settings_.native("cache").c_str());
    // A Japanese name takes non-ASCII paths through each test; the output folder named after it is
    // データ_pak.
    archive_ = scratch_.native("データ.pak");
    writeNestedArchive(archive_, scratch_.path());
  }

  void theTreeIsWhatListJsonRecursiveSays() {
    TempDir output;
    auto window = openWindow(output.path());
    QVERIFY(window != nullptr);
    // The first level is there before any entry is read.
    Node* root = window->model()->sessions().at(0)->root();
    QVERIFY(!root->children.empty());
    // Needed before the comparison: without it kinds are unknown and nested archives have no rows.
    QVERIFY(identifyEverything(*window));
    // Reads the same file in a process of its own, so the two sides share no state.
    const auto listed = runProcess(mirohaProgram(), {"list", "--json", "--recursive", archive_});
    QCOMPARE(listed.exitStatus, 1);  // the damaged archive is reported
    const QJsonObject document = QJsonDocument::fromJson(QByteArray::fromStdString(listed.out)).object();
    const QJsonArray archives = document[QStringLiteral("archives")].toArray();
    QCOMPARE(archives.size(), 1);
    const QString difference = compareArchive(
        archives[0].toObject()[QStringLiteral("entries")].toArray(), root, *window->model());
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // Nested archives go as deep as the listing.
    QVERIFY(findNode(*window, "sub.pak/inner.pak/deep.grp") != nullptr);
  }

  // Archives nested deeper than the conversion goes are refused as the
  // conversion refuses them; the tree still agrees with the listing.
  void archivesNestedTooDeepAreRefusedAsTheListingRefusesThem() {
    std::vector<uint8_t> archive = miroha::testing::buildPak(
        {{"bottom.txt", std::vector<uint8_t>{'e', 'n', 'd'}}});
    for (int level = 0; level < 18; ++level) {
      archive = miroha::testing::buildPak(
          {{miroha::testing::numberedName("n", level, ".pak"), archive}, {"t.txt", {'t'}}});
    }
    TempDir work;
    const std::string path = work.native("deep.pak");
    miroha::testing::writeFile(path, archive);
    auto window = std::make_unique<BrowserWindow>();
    window->show();
    window->openFiles({q(path)});
    QVERIFY(identifyEverything(*window));
    const auto listed = runProcess(mirohaProgram(), {"list", "--json", "--recursive", path});
    const QJsonObject document =
        QJsonDocument::fromJson(QByteArray::fromStdString(listed.out)).object();
    const QString difference =
        compareArchive(document[QStringLiteral("archives")][0][QStringLiteral("entries")].toArray(),
                       window->model()->sessions().at(0)->root(), *window->model());
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
  }

  // A file no format takes is refused with the line the command line writes
  // for it, the reason its likely format refused it included: the name in
  // parentheses after the message, the reasons after it (the window's log
  // once put the name last, after the reasons).
  void aFileNoFormatTakesIsRefusedWithTheCommandLinesReason() {
    // This window speaks the original texts (its catalogue is not set up
    // here); the command line speaks them under a Japanese locale.
    TempDir work;
    const std::string path = work.native("cut.pak");
    std::vector<uint8_t> bytes = miroha::testing::buildPak({{"a.txt", {'a'}}});
    bytes.resize(72);  // the header alone
    miroha::testing::writeFile(path, bytes);
    LogLine error;
    QVERIFY(ArchiveSession::open(q(path), &error) == nullptr);
    const auto converted =
        runProcess(mirohaProgram(), {"convert", "-q", "-o", work.native("out"), path}, {}, {},
                   miroha::testing::kJapaneseLocale);
    const QString expected = QString::fromStdString(converted.err).trimmed();
    QVERIFY2(expected.contains(QStringLiteral("(") + q(path) + QStringLiteral("): ")),
             qPrintable(expected));
    QCOMPARE(error.message, expected);
    // The window's log shows the line as it stands.
    BrowserWindow window;
    window.openFiles({q(path)});
    QVERIFY(waitUntil([&] { return window.openingFiles() == 0; }));
    QCOMPARE(window.log()->count(), 1);
    QCOMPARE(window.log()->item(0)->text(), expected);
  }

  void namesAreTheOnesConvertGivesWithTheStoredNameOnHover() {
    TempDir output;
    auto window = openWindow(output.path());
    QVERIFY(window != nullptr);
    QVERIFY(identifyEverything(*window));
    struct Case {
      const char* path;
      const char* bmp;
      const char* png;
    };
    // The name follows the content and the chosen format: icon.dat holds a PNG and becomes
    // icon.png in both cases, an archive becomes a folder with _pak, sounds and plain data keep
    // their names.
    const Case cases[] = {
        {"bg/8bit.grp", "8bit.bmp", "8bit.png"},     {"img/icon.dat", "icon.png", "icon.png"},
        {"se/bell.ogg", "bell.ogg", "bell.ogg"},     {"se/noise.wav", "noise.wav", "noise.wav"},
        {"data/blob.bin", "blob.bin", "blob.bin"},   {"sub.pak", "sub_pak", "sub_pak"},
        {"img/rle8.bmp", "rle8.bmp", "rle8.png"},
    };
    ArchiveModel& model = *window->model();
    for (const char* format : {"bmp", "png"}) {
      // The same rows are asked again after the switch, so names have to follow the format without
      // the file being opened anew.
      window->setPictureFormat(QString::fromLatin1(format));
      for (const Case& c : cases) {
        const QModelIndex index = model.indexOf(findNode(*window, c.path));
        QCOMPARE(model.data(index, Qt::DisplayRole).toString(),
                 QString::fromUtf8(std::strcmp(format, "bmp") == 0 ? c.bmp : c.png));
        QVERIFY(model.data(index, Qt::ToolTipRole).toString().contains(QString::fromUtf8(c.path)));
      }
    }
  }

  void previewedPixelsAreThePixelsConvertWrites() {
    TempDir output;
    const auto converted =
        runProcess(mirohaProgram(), {"convert", "-q", "-f", "png", "-o", output.path(), archive_});
    QCOMPARE(converted.exitStatus, 1);  // the damaged entries
    // The window gets a folder apart from the converted files, which are the expected side here.
    auto window = openWindow(output.native("unused"));
    QVERIFY(window != nullptr);
    QVERIFY(identifyEverything(*window));  // sub.pak's entries are in the tree
    struct Case {
      // `entry` is the path in the archive and `written` the file convert made of it. `depth` and
      // `alpha` are what the preview should report.
      const char* entry;
      const char* written;
      int depth;
      bool alpha;
    };
    const Case cases[] = {
        {"bg/8bit.grp", "データ_pak/bg/8bit.png", 8, false},
        {"bg/24bit.grp", "データ_pak/bg/24bit.png", 24, false},
        {"ev/32bit.grp", "データ_pak/ev/32bit.png", 32, true},
        {"img/rle8.bmp", "データ_pak/img/rle8.png", 8, false},
        {"img/icon.dat", "データ_pak/img/icon.png", 32, true},
        {"sub.pak/x/d.grp", "データ_pak/sub_pak/x/d.png", 8, false},
    };
    for (const Case& c : cases) {
      QVERIFY2(preview(*window, c.entry), c.entry);
      PreviewPane* pane = window->preview();
      QCOMPARE(pane->page(), PreviewPane::Page::picture);
      const QImage expected(q(output.native(c.written)));
      QVERIFY2(!expected.isNull(), c.written);
      // The preview may hold an indexed picture where the PNG was read as another format, so
      // pixels are compared in one common format.
      QCOMPARE(argb(pane->image()), argb(expected));
      QCOMPARE(pane->pictureInfo().depth, c.depth);
      QCOMPARE(pane->pictureInfo().hasAlpha, c.alpha);
    }
    // The pane still shows the last case of the loop, sub.pak/x/d.grp.
    QVERIFY(window->preview()->pictureInfo().format == QLatin1String("GRP"));
    QVERIFY(preview(*window, "img/rle8.bmp"));
    QVERIFY(window->preview()->pictureInfo().runLength);
  }

  void soundsLoadInThePlayerWithTheirLength() {
    TempDir output;
    auto window = openWindow(output.path());
    QVERIFY(window != nullptr);
    // Lengths are taken from the system's sound files, which the archive holds byte for byte.
    const std::pair<const char*, int64_t> cases[] = {
        {"se/bell.ogg", oggLengthMs(kOggSound)},
        {"se/noise.wav", waveLengthMs(kWaveSound)},
    };
    for (const auto& [entry, length] : cases) {
      // A length of zero would let a player that loaded nothing pass.
      QVERIFY(length > 0);
      QVERIFY2(preview(*window, entry), entry);
      QCOMPARE(window->preview()->page(), PreviewPane::Page::sound);
      SoundPlayer* player = window->preview()->player();
      QVERIFY(player->isLoaded());
      // Within the millisecond the two ways of rounding may differ by.
      QVERIFY2(std::abs(player->durationMs() - length) <= 1,
               qPrintable(QStringLiteral("%1: %2 ms, not %3").arg(entry).arg(player->durationMs()).arg(length)));
    }
  }

  // The hex listing's character column stays in view: sixteen bytes a line
  // where the page has room for them, eight where it has not.
  void theHexListingFitsItsPage() {
    TempDir output;
    auto window = openWindow(output.path());
    QVERIFY(window != nullptr);
    window->show();
    QVERIFY(preview(*window, "data/blob.bin"));
    PreviewPane* pane = window->preview();
    QCOMPARE(pane->page(), PreviewPane::Page::hex);
    auto* page = pane->findChild<QPlainTextEdit*>();
    QVERIFY(page != nullptr);
    auto* splitter = window->findChild<QSplitter*>(QStringLiteral("mainSplitter"));
    QVERIFY(splitter != nullptr);
    const QFontMetrics metrics = page->fontMetrics();
    const struct {
      int listWidth;
      int paneWidth;
      qsizetype lineLength;  // offset, hex columns, characters
    } cases[] = {{900, 300, 44}, {300, 1100, 76}, {1000, 330, 44}};
    // A compositor (Wayland) applies a new size a little later.
    window->resize(1400, 700);
    QTRY_COMPARE(window->size(), QSize(1400, 700));
    for (const auto& c : cases) {
      splitter->setSizes({c.listWidth, c.paneWidth});
      const auto firstLine = [&] {
        return pane->shownText().split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0);
      };
      QTRY_COMPARE(firstLine().size(), c.lineLength);
      QVERIFY(pane->shownText().split(QLatin1Char('\n'), Qt::SkipEmptyParts).size() > 1);
      QTRY_VERIFY2(metrics.horizontalAdvance(firstLine()) < page->viewport()->width(),
                   qPrintable(QStringLiteral("%1: %2 of %3 pixels")
                                  .arg(firstLine())
                                  .arg(metrics.horizontalAdvance(firstLine()))
                                  .arg(page->viewport()->width())));
    }
  }

  void aCp932ScriptShowsItsText() {
    TempDir output;
    auto window = openWindow(output.path());
    QVERIFY(window != nullptr);
    QVERIFY(preview(*window, "script/op.txt"));
    PreviewPane* pane = window->preview();
    QCOMPARE(pane->page(), PreviewPane::Page::text);
    QCOMPARE(pane->textEncoding(), TextEncoding::cp932);
    // The comparison includes the mixed line ends, so the pane has to keep CRLF and LF as they
    // are.
    QCOMPARE(pane->shownText(), scriptText());
    // Read as UTF-8 it is no text: the bytes are shown instead.
    pane->setTextEncoding(TextEncoding::utf8);
    QVERIFY(!pane->shownText().contains(QStringLiteral("おはよう")));
    // 81 75 is the opening bracket 「 in CP932. In UTF-8 a character cannot start with 0x81, so the
    // text fails at its first byte.
    QVERIFY(pane->shownText().startsWith(QStringLiteral("00000000  81 75")));
    // A UTF-8 file is taken as UTF-8, and binary data is shown in hex.
    QVERIFY(preview(*window, "script/utf8.txt"));
    QCOMPARE(pane->textEncoding(), TextEncoding::utf8);
    QCOMPARE(pane->shownText(), QStringLiteral("UTF-8 で書いたテキスト\n"));
    QVERIFY(preview(*window, "data/blob.bin"));
    QCOMPARE(pane->page(), PreviewPane::Page::hex);
    // The first values of i * 131 + 7 modulo 256: 7, 138, 269 - 256 = 13 and 400 - 256 = 144.
    QVERIFY(pane->shownText().startsWith(QStringLiteral("00000000  07 8a 0d 90")));
    // Any entry in hex on request.
    window->setHexView(true);
    QVERIFY(preview(*window, "bg/8bit.grp"));
    QCOMPARE(pane->page(), PreviewPane::Page::hex);
    window->setHexView(false);
  }

  void extractSelectedWritesWhatConvertIncludeWrites() {
    TempDir output;
    auto window = openWindow(output.native("browser"));
    QVERIFY(window != nullptr);
    QVERIFY(identifyEverything(*window));
    // Three entries in two nested levels.
    const char* chosen[] = {"bg/24bit.grp", "sub.pak/x/d.grp", "sub.pak/inner.pak/deep.txt"};
    bool first = true;
    for (const char* path : chosen) {
      Node* node = findNode(*window, path);
      QVERIFY2(node != nullptr, path);
      window->selectNode(node, !first);
      first = false;
    }
    QCOMPARE(window->selectedNodes().size(), size_t{3});
    window->extractSelected();
    QVERIFY(window->extraction()->isRunning());
    QVERIFY(waitUntil([&] { return !window->extraction()->isRunning(); }));
    std::vector<std::string> arguments = {"convert", "-q", "-o", output.native("cli")};
    for (const char* path : chosen) {
      arguments.push_back("--include");
      arguments.push_back(path);
    }
    arguments.push_back(archive_);
    QCOMPARE(runProcess(mirohaProgram(), arguments).exitStatus, 0);
    const QStringList browser = treeOf(q(output.native("browser")));
    QCOMPARE(browser.size(), 3);
    QCOMPARE(browser, treeOf(q(output.native("cli"))));
    // Open folder shows where it went.
    miroha::ui::testing::ScriptedUser user;
    window->openOutputFolder();
    QCOMPARE(user.openedFolders, QStringList({q(output.native("browser/データ_pak"))}));
  }

  void textAsUtf8WritesWhatConvertTextUtf8Writes() {
    TempDir output;
    auto window = openWindow(output.native("browser"));
    QVERIFY(window != nullptr);
    QVERIFY(identifyEverything(*window));  // sub.pak's entries are in the tree
    window->setTextAsUtf8(true);
    window->selectNode(findNode(*window, "script/op.txt"));
    window->selectNode(findNode(*window, "sub.pak/readme.txt"), true);
    window->extractSelected();
    QVERIFY(waitUntil([&] { return !window->extraction()->isRunning(); }));
    window->setTextAsUtf8(false);
    // Status 0, unlike for the whole archive: neither of the two chosen entries is damaged.
    QCOMPARE(runProcess(mirohaProgram(), {"convert", "-q", "--text", "utf-8", "-o",
                                          output.native("cli"), "--include", "script/op.txt",
                                          "--include", "sub.pak/readme.txt", archive_})
                 .exitStatus,
             0);
    QCOMPARE(treeOf(q(output.native("browser"))), treeOf(q(output.native("cli"))));
    // The script went out as the text the preview shows.
    const std::vector<uint8_t> written =
        miroha::testing::readFile(output.native("browser/データ_pak/script/op.txt"));
    // Read back as UTF-8, the file gives the text it had before it was stored as CP932, line ends
    // included.
    QCOMPARE(QString::fromUtf8(reinterpret_cast<const char*>(written.data()),
                               static_cast<qsizetype>(written.size())),
             scriptText());
  }

  void convertAllAndExtractAsStoredMatchConvertAndUnpack() {
    TempDir output;
    auto window = openWindow(output.native("browser"));
    QVERIFY(window != nullptr);
    window->convertAll();
    QVERIFY(waitUntil([&] { return !window->extraction()->isRunning(); }));
    runProcess(mirohaProgram(), {"convert", "-q", "-o", output.native("cli"), archive_});
    QCOMPARE(treeOf(q(output.native("browser"))), treeOf(q(output.native("cli"))));

    auto stored = openWindow(output.native("stored"));
    QVERIFY(stored != nullptr);
    stored->extractStored();
    QVERIFY(waitUntil([&] { return !stored->extraction()->isRunning(); }));
    runProcess(mirohaProgram(), {"unpack", "-o", output.native("unpacked"), archive_});
    // Its manifest too, as unpack writes it.
    QVERIFY(QFile::exists(q(output.native("stored/データ_pak.manifest.json"))));
    QCOMPARE(treeOf(q(output.native("stored"))), treeOf(q(output.native("unpacked"))));
  }

  // "Extract as stored" of a selection writes the manifest of the archive of
  // what was taken: packed back, it holds exactly the entries extracted, as
  // stored, nested ones in their nested archive; a nested archive nothing
  // was taken from is not in it.
  void extractAsStoredOfASelectionPacksBackToWhatWasExtracted() {
    TempDir output;
    auto window = openWindow(output.native("stored"));
    QVERIFY(window != nullptr);
    QVERIFY(identifyEverything(*window));
    // An entry, a folder and an entry of a nested archive.
    Node* script = findNode(*window, "script/op.txt");
    QVERIFY(script != nullptr && script->parent != nullptr);
    Node* chosen[] = {findNode(*window, "bg/8bit.grp"), script->parent,
                      findNode(*window, "sub.pak/x/d.grp")};
    bool first = true;
    for (Node* node : chosen) {
      QVERIFY(node != nullptr);
      window->selectNode(node, !first);
      first = false;
    }
    QCOMPARE(window->selectedNodes().size(), size_t{3});
    window->extractStored();
    QVERIFY(waitUntil([&] { return !window->extraction()->isRunning(); }));
    const std::string manifest = output.native("stored/データ_pak.manifest.json");
    QVERIFY(QFile::exists(q(manifest)));
    const std::string rebuilt = output.native("rebuilt.pak");
    const auto packed = runProcess(mirohaProgram(), {"pack", "--manifest", manifest, "-o", rebuilt,
                                                     output.native("stored/データ_pak")});
    QVERIFY2(packed.exitStatus == 0, packed.err.c_str());
    // The rebuilt archive unpacked (its nested one too) gives the files the
    // browser wrote, and nothing else.
    const auto unpacked = runProcess(
        mirohaProgram(), {"unpack", "--nested", "-o", output.native("again"), rebuilt});
    QVERIFY2(unpacked.exitStatus == 0, unpacked.err.c_str());
    QStringList extracted = treeOf(q(output.native("stored/データ_pak")));
    QStringList again = treeOf(q(output.native("again/rebuilt_pak")));
    const QStringList expected = {"bg/8bit.grp", "script/op.txt", "script/utf8.txt",
                                  "sub_pak/x/d.grp"};
    const auto names = [](const QStringList& lines) {
      QStringList result;
      for (const QString& line : lines) result.append(line.section('\t', 0, 0));
      return result;
    };
    QCOMPARE(names(extracted), expected);
    QCOMPARE(names(again), expected);
    // The same bytes (size and checksum; the times are the entries' own).
    const auto withoutTime = [](QStringList lines) {
      for (QString& line : lines) {
        QStringList fields = line.split('\t');
        fields.removeAt(2);
        line = fields.join('\t');
      }
      return lines;
    };
    QCOMPARE(withoutTime(again), withoutTime(extracted));
  }

  void pauseHoldsTheJobAndEscapeStopsIt() {
    TempDir output;
    auto window = openWindow(output.path());
    QVERIFY(window != nullptr);
    window->togglePause();  // paused before it starts: the job waits at once
    QVERIFY(window->extraction()->isPaused());
    window->convertAll();
    QVERIFY(window->extraction()->isRunning());
    QTest::qWait(200);
    QVERIFY(window->extraction()->isRunning());
    QCOMPARE(window->extraction()->progress().written, 0u);
    QTest::keyClick(window->tree(), Qt::Key_Escape);
    QVERIFY(waitUntil([&] { return !window->extraction()->isRunning(); }));
    QVERIFY(window->extraction()->lastRunAborted());
    QVERIFY(treeOf(q(output.path())).isEmpty());
    QVERIFY(window->log()->item(0)->text().contains(
        miroha::ui::browser::browserText("browser.extract.aborted", 0, {QStringLiteral("0")})));
  }

  void aDamagedEntryShowsItsErrorAndTheRestWorks() {
    TempDir output;
    auto window = openWindow(output.path());
    QVERIFY(window != nullptr);
    PreviewPane* pane = window->preview();
    const auto logged = [&](const QString& name) {
      for (int i = 0; i < window->log()->count(); ++i) {
        if (window->log()->item(i)->text().contains(name)) return true;
      }
      return false;
    };
    QVERIFY(identifyEverything(*window));
    for (const char* entry : {"bad/broken.bmp", "bad/broken.pak/lost.txt"}) {
      QVERIFY2(preview(*window, entry), entry);
      QCOMPARE(pane->page(), PreviewPane::Page::message);
      QVERIFY(!pane->shownText().isEmpty());
      QVERIFY2(waitUntil([&] { return logged(QString::fromUtf8(entry)); }), entry);
    }
    // Cut short, a picture is written as stored, and the preview says what
    // is wrong with it; its bytes are still there in hex.
    QVERIFY(preview(*window, "cut.grp"));
    QCOMPARE(pane->page(), PreviewPane::Page::message);
    QVERIFY2(pane->shownText().contains(QStringLiteral("GRP")), qPrintable(pane->shownText()));
    window->setHexView(true);
    QVERIFY(waitUntil([&] { return pane->page() == PreviewPane::Page::hex; }));
    window->setHexView(false);
    QVERIFY(preview(*window, "bg/24bit.grp"));
    QCOMPARE(pane->page(), PreviewPane::Page::picture);
  }

  void fuzzSeedsAndTheirMutationsGoThroughThePreview() {
    TempDir seeds;
    QCOMPARE(runProcess(miroha::testing::programPath("make_fuzz_seeds"), {seeds.path()}).exitStatus,
             0);
    // Every seed as an entry, with cut and bit-flipped copies, in one archive.
    std::vector<miroha::testing::PakEntrySpec> entries;
    // A fixed seed gives the same mutations in each run, so a failure can be repeated.
    std::mt19937 random(2026);
    for (const QString& directory : {QStringLiteral("extract"), QStringLiteral("content"),
                                     QStringLiteral("bitmap"), QStringLiteral("grp")}) {
      const QDir dir(q(seeds.native(directory.toStdString())));
      // Sorted by name: the random numbers are used up in this order, and a directory's own order
      // could differ between machines.
      for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        const std::vector<uint8_t> seed =
            miroha::testing::readFile(dir.filePath(name).toStdString());
        // An empty seed has no byte to flip (the index is taken modulo the size), and the cut
        // below would reach past its end.
        if (seed.empty()) continue;
        const std::string base = (directory + "/" + name).toStdString();
        entries.push_back({miroha::platform::toInternal(base.c_str()), seed});
        // Half the bytes and one more: 9 bytes become 5. A seed of one or two bytes stays whole.
        std::vector<uint8_t> cut(seed.begin(), seed.begin() + seed.size() / 2 + 1);
        entries.push_back({miroha::platform::toInternal((base + ".cut").c_str()), cut});
        for (int m = 0; m < 3; ++m) {
          std::vector<uint8_t> flipped = seed;
          // Four flips of one bit each at random places; a bit hit twice is back as it was.
          for (int f = 0; f < 4; ++f) flipped[random() % flipped.size()] ^= uint8_t(1u << (random() % 8));
          entries.push_back({miroha::platform::toInternal((base + ".flip" + std::to_string(m)).c_str()),
                             flipped});
        }
      }
    }
    // Each seed gives five entries (itself, one cut, three flipped), so at least eleven seeds must
    // have been found.
    QVERIFY(entries.size() > 50);
    TempDir work;
    const std::string corpus = work.native("corpus.pak");
    miroha::testing::writeFile(corpus, miroha::testing::buildPak(entries));
    auto window = std::make_unique<BrowserWindow>();
    window->show();
    window->openFiles({q(corpus)});
    QVERIFY(identifyEverything(*window, 60000));
    std::vector<Node*> all;
    // Collected before the first preview. A seed may be an archive itself, so the children of
    // entries are followed too.
    std::function<void(Node*)> collect = [&](Node* node) {
      for (const auto& child : node->children) {
        if (child->type == NodeType::entry) all.push_back(child.get());
        collect(child.get());
      }
    };
    collect(window->model()->sessions()[0]->root());
    for (Node* node : all) {
      const std::string path = node->pathInFile();
      // Any page will do, an error message included, as long as a preview comes. A preview that
      // never ends fails at the timeout, with the entry's path.
      QVERIFY2(preview(*window, path), path.c_str());
      QVERIFY(window->preview()->page() != PreviewPane::Page::loading);
    }
  }

  void theFilterTakesIncludePatterns() {
    TempDir output;
    auto window = openWindow(output.path());
    QVERIFY(window != nullptr);
    QVERIFY(identifyEverything(*window));
    QTest::keyClick(window->tree(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(window->filterField()->hasFocus());
    // Typed key by key, as a user would; the rows are read right after, so the filter has to
    // follow the text without delay.
    QTest::keyClicks(window->filterField(), QStringLiteral("*.grp"));
    QStringList shown;
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
      for (int row = 0; row < window->filter()->rowCount(parent); ++row) {
        const QModelIndex index = window->filter()->index(row, 0, parent);
        // The rows belong to the filter's model, and nodes are found through the model below it,
        // so the index is mapped first.
        const Node* node = ArchiveModel::nodeOf(window->filter()->mapToSource(index));
        // Leaves out opened archives, which stay visible as parents of matching rows.
        if (node->type == NodeType::entry && node->children.empty()) {
          shown.append(q(node->pathInFile()));
        }
        walk(index);
      }
    };
    walk(QModelIndex());
    shown.sort();
    // Patterns go by the name and not by the kind: cut.grp is listed though it is no picture, and
    // the two deeper files match without their folders being named.
    QCOMPARE(shown, QStringList({"bg/24bit.grp", "bg/8bit.grp", "cut.grp", "ev/32bit.grp",
                                 "sub.pak/inner.pak/deep.grp", "sub.pak/x/d.grp"}));
  }

  void thumbnailsShowThePicturesOfTheFolder() {
    TempDir output;
    auto window = openWindow(output.path());
    QVERIFY(window != nullptr);
    QVERIFY(identifyEverything(*window));
    window->selectNode(findNode(*window, "bg/8bit.grp"));
    window->showThumbnails(true);
    ThumbnailModel* grid = window->thumbnailModel();
    // The grid shows the folder of the selected entry, here the two pictures of bg.
    QCOMPARE(grid->rowCount(), 2);
    for (int row = 0; row < grid->rowCount(); ++row) {
      // Asking for the decoration is what starts a thumbnail, as a view does when it paints; the
      // answer is of no interest yet.
      grid->data(grid->index(row), Qt::DecorationRole);
    }
    // Both parts are needed: none pending is also true before work starts, and two made says that
    // neither failed.
    QVERIFY(waitUntil([&] { return grid->pendingThumbnails() == 0 && grid->madeThumbnails() == 2; }));
    const QImage thumbnail = grid->thumbnail(findNode(*window, "bg/24bit.grp"));
    QCOMPARE(thumbnail.width(), kThumbnailSize);
    QVERIFY(thumbnail.height() < kThumbnailSize);  // 50 x 33, kept in shape
    // A folder of mixed entries shows only its pictures.
    window->selectNode(findNode(*window, "img/rle8.bmp"));
    // rle8.bmp and icon.dat, the latter known as a picture by its content and not its extension.
    QCOMPARE(grid->rowCount(), 2);
    window->selectNode(findNode(*window, "se/bell.ogg"));
    QCOMPARE(grid->rowCount(), 0);
  }

  void settingsAndRecentFilesSurviveARestart() {
    TempDir output;
    {
      auto window = openWindow(output.path());
      QVERIFY(window != nullptr);
      window->setPictureFormat(QStringLiteral("png-alpha"));
      window->setCompressionLevel(3);
      window->showThumbnails(true);
      window->resize(760, 540);
      window->close();
    }
    BrowserWindow again;
    QCOMPARE(miroha::imageFormatName(again.outputOptions()), std::string("png-alpha"));
    QCOMPARE(again.outputOptions().compressionLevel, 3);
    QCOMPARE(again.outputDirectory(), q(output.path()));
    QVERIFY(again.thumbnailsShown());
    QCOMPARE(again.size(), QSize(760, 540));
    again.showThumbnails(false);
    again.setPictureFormat(QStringLiteral("bmp"));
    again.close();
  }

  void ctrlCCopiesThePictureAndDraggingOutMakesTheFiles() {
    TempDir output;
    auto window = openWindow(output.path());
    QVERIFY(window != nullptr);
    QVERIFY(identifyEverything(*window));
    QVERIFY(preview(*window, "ev/32bit.grp"));
    window->tree()->setFocus();
    // Emptied first, so a picture left from before cannot pass for the copied one.
    QApplication::clipboard()->clear();
    QTest::keyClick(window->tree(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(argb(QApplication::clipboard()->image()), argb(window->preview()->image()));

    // What a file manager gets from a drag: the files, converted when it
    // asks for them.
    const std::vector<Node*> dragged = {findNode(*window, "bg/24bit.grp"),
                                        findNode(*window, "sub.pak")};
    QModelIndexList indexes;
    for (Node* node : dragged) indexes.append(window->model()->indexOf(node));
    // The caller owns what mimeData returns.
    std::unique_ptr<QMimeData> data(window->model()->mimeData(indexes));
    QVERIFY(data != nullptr);
    QVERIFY(data->hasFormat(QStringLiteral("text/uri-list")));
    const QList<QUrl> urls = data->urls();
    QCOMPARE(urls.size(), 2);
    // A picture is handed over as one converted file, an archive as the folder of its converted
    // entries.
    QVERIFY(urls[0].toLocalFile().endsWith(QStringLiteral("/データ_pak/bg/24bit.bmp")));
    QVERIFY(urls[1].toLocalFile().endsWith(QStringLiteral("/データ_pak/sub_pak")));
    TempDir cli;
    runProcess(mirohaProgram(), {"convert", "-q", "-o", cli.path(), "--include", "bg/24bit.grp",
                                 "--include", "sub.pak", archive_});
    // The folder is compared with its times, the single picture below by its bytes.
    QCOMPARE(treeOf(urls[1].toLocalFile()), treeOf(q(cli.native("データ_pak/sub_pak"))));
    QCOMPARE(miroha::testing::readFile(urls[0].toLocalFile().toStdString()),
             miroha::testing::readFile(cli.native("データ_pak/bg/24bit.bmp")));
    // Nothing of it went to the window's output folder.
    QVERIFY(treeOf(q(output.path())).isEmpty());
  }

  void enterOpensAFolder() {
    TempDir output;
    auto window = openWindow(output.path());
    QVERIFY(window != nullptr);
    window->activateWindow();
    // findNode gives no folders, so the folder is reached through an entry in it.
    Node* folder = findNode(*window, "bg/8bit.grp")->parent;
    // The tree view shows the filter's model, so an index of the archive model has to be mapped
    // before the view can use it.
    const QModelIndex index = window->filter()->mapFromSource(window->model()->indexOf(folder));
    window->tree()->setCurrentIndex(index);
    window->tree()->setFocus();
    // Closed to begin with; otherwise the check after the key press would prove nothing.
    QVERIFY(!window->tree()->isExpanded(index));
    QTest::keyClick(window->tree(), Qt::Key_Return);
    QVERIFY(window->tree()->isExpanded(index));
  }

  // The workers telling entries hold at most their budget at once by the
  // entry plan's reckoning (a picture that needs more than all of it alone),
  // and tell every row as one worker does.
  void tellingEntriesHoldsAtMostItsBudget() {
    TempDir work;
    const auto reckoned = [](std::vector<uint8_t> bytes) {
      miroha::EntryData data;
      data.ownedStream = miroha::createMemoryStream(bytes.data(), bytes.size(), miroha::accessRead);
      data.stream = data.ownedStream.get();
      data.size = bytes.size();
      return miroha::memoryToDecode(data, miroha::OutputOptions{}, miroha::standardInputFormats());
    };
    // Pictures and texts; `most` gets the largest reckoning of a picture.
    std::vector<miroha::testing::PakEntrySpec> entries;
    uint64_t most = 0;
    for (uint32_t i = 0; i < 8; ++i) {
      std::vector<uint8_t> picture =
          miroha::testing::buildGrp(miroha::testing::samplePicture(384, 256, i % 2 ? 24 : 8, i));
      most = std::max(most, reckoned(picture));
      entries.push_back({"p" + std::to_string(i) + ".grp", std::move(picture)});
      const std::string text = "text " + std::to_string(i);
      entries.push_back({"t" + std::to_string(i) + ".txt", {text.begin(), text.end()}});
    }
    const std::string pictures = work.native("pictures.pak");
    miroha::testing::writeFile(pictures, miroha::testing::buildPak(entries));
    // The same with a picture larger than the whole budget.
    std::vector<uint8_t> large =
        miroha::testing::buildGrp(miroha::testing::samplePicture(1024, 768, 24, 9));
    const uint64_t largest = reckoned(large);
    entries.push_back({"large.grp", std::move(large)});
    const std::string withLarge = work.native("large.pak");
    miroha::testing::writeFile(withLarge, miroha::testing::buildPak(entries));
    // Room for two of the pictures at once, not for the large one.
    const uint64_t budget = most * 5 / 2;
    QVERIFY(largest > budget);

    // Every entry's kind in `path`, told by `workers` within `bytes`; the
    // most the budget held at once in `peak`.
    const auto tell = [&](const std::string& path, uint32_t workers, uint64_t bytes,
                          uint64_t* peak) {
      ArchiveModel model(workers, bytes);
      LogLine error;
      auto session = ArchiveSession::open(q(path), &error);
      if (session == nullptr) return QStringList{error.message};
      model.addSession(session);
      Node* root = session->root();
      for (const auto& child : root->children) model.requestKind(child.get());
      if (!waitUntil([&] { return model.pendingKinds() == 0; })) return QStringList{"timeout"};
      QStringList kinds;
      for (const auto& child : root->children) {
        kinds << child->label + QStringLiteral(" ") + QString::fromLatin1(child->kind) +
                     (child->kept ? QStringLiteral(" kept") : QString());
      }
      *peak = model.tellingBudget().peakHeld();
      return kinds;
    };
    for (const std::string& path : {pictures, withLarge}) {
      uint64_t peak = 0;
      const QStringList told = tell(path, 8, budget, &peak);
      // Every picture took its share; never more than the budget at once,
      // but for the large picture alone.
      const uint64_t bound = path == withLarge ? largest : budget;
      QVERIFY2(peak >= most && peak <= bound, qPrintable(QString::number(peak)));
      uint64_t serialPeak = 0;
      QCOMPARE(told, tell(path, 1, kTellingBudget, &serialPeak));
      QCOMPARE(told.filter(QStringLiteral(" grp")).size(), path == withLarge ? 9 : 8);
    }
  }
};

QTEST_MAIN(BrowserTest)
#include "browser_test.moc"
