// The browser tried as a new user would, through its real window: closing
// during an extraction asks, and what the user sees in the list is what the
// commands, the filter and the views act on.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QLocale>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QStatusBar>
#include <QStyle>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QWheelEvent>
#include <optional>
#include <string>
#include <vector>

#include "browser_fixtures.h"
#include "support/grp_builder.h"
#include "support/pak_builder.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "ui/browser/archive_model.h"
#include "ui/browser/browser_texts.h"
#include "ui/browser/browser_window.h"
#include "ui/browser/preview_pane.h"
#include "ui/browser/thumbnail_model.h"
#include "ui/main_dialog.h"
#include "ui/prompts.h"
#include "ui/time_left.h"
#include "ui/window_texts.h"
#include "ui_fixtures.h"

using namespace miroha::ui::browser;
using namespace miroha::ui::browser::testing;
using miroha::testing::TempDir;

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

QString fileText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : "<missing>";
}

// An archive of `count` small text entries "t<i>.txt" holding "entry <i>".
void writeManyEntries(const std::string& path, int count) {
  std::vector<miroha::testing::PakEntrySpec> entries;
  for (int i = 0; i < count; ++i) {
    const std::string text = "entry " + std::to_string(i);
    entries.push_back({"t" + std::to_string(i) + ".txt", {text.begin(), text.end()}});
  }
  miroha::testing::writeFile(path, miroha::testing::buildPak(entries));
}

}  // namespace

class BrowserBehaviourTest : public QObject {
  Q_OBJECT

  TempDir settings_;
  TempDir scratch_;
  std::string archive_;

  // The leaf entries the tree shows under the filter, by their path in the
  // file.
  static QStringList shownEntries(BrowserWindow& window) {
    QStringList shown;
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
      for (int row = 0; row < window.filter()->rowCount(parent); ++row) {
        const QModelIndex index = window.filter()->index(row, 0, parent);
        const Node* node = ArchiveModel::nodeOf(window.filter()->mapToSource(index));
        if (node->type == NodeType::entry && node->children.empty()) {
          shown.append(q(node->pathInFile()));
        }
        walk(index);
      }
    };
    walk(QModelIndex());
    shown.sort();
    return shown;
  }

  // Every leaf entry whose shown name satisfies `take`.
  static QStringList entriesNamed(BrowserWindow& window,
                                  const std::function<bool(const QString&)>& take) {
    QStringList found;
    std::function<void(Node*)> walk = [&](Node* node) {
      for (const auto& child : node->children) {
        if (child->type == NodeType::entry && child->children.empty()) {
          const QString name = window.model()
                                   ->data(window.model()->indexOf(child.get()), Qt::DisplayRole)
                                   .toString();
          if (take(name)) found.append(q(child->pathInFile()));
        }
        walk(child.get());
      }
    };
    for (const auto& session : window.model()->sessions()) walk(session->root());
    found.sort();
    return found;
  }

  // The row of the folder or entry `path` (inside its file).
  static QModelIndex rowOf(BrowserWindow& window, const std::string& path) {
    std::function<Node*(Node*)> find = [&](Node* node) -> Node* {
      for (const auto& child : node->children) {
        if (child->pathInFile() == path) return child.get();
        if (Node* found = find(child.get())) return found;
      }
      return nullptr;
    };
    Node* found = nullptr;
    for (const auto& session : window.model()->sessions()) {
      if (found == nullptr) found = find(session->root());
    }
    return found == nullptr ? QModelIndex()
                            : window.filter()->mapFromSource(window.model()->indexOf(found));
  }

  void doubleClick(BrowserWindow& window, const QModelIndex& index) {
    window.tree()->scrollTo(index);
    const QPoint at = window.tree()->visualRect(index).center();
    QTest::mouseClick(window.tree()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(window.tree()->viewport(), Qt::LeftButton, {}, at);
  }

  std::unique_ptr<BrowserWindow> openWindow(const QStringList& files, const std::string& output) {
    auto window = std::make_unique<BrowserWindow>();
    window->setOutputDirectory(q(output));
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) return nullptr;
    window->openFiles(files);
    if (!waitUntil([&] { return window->openingFiles() == 0; })) return nullptr;
    return window;
  }

 private slots:
  void initTestCase() {
    QVERIFY(miroha::ui::testing::useLocale("ja_JP.UTF-8"));
    qputenv("XDG_CONFIG_HOME", settings_.path().c_str());
    qputenv("XDG_CACHE_HOME", settings_.native("cache").c_str());
    archive_ = scratch_.native("データ.pak");
    writeNestedArchive(archive_, scratch_.path());
  }

  void closingDuringAnExtractionAsksAndTheJobRunsWhileAsked_data() {
    QTest::addColumn<bool>("stop");
    QTest::newRow("stop and close") << true;
    QTest::newRow("go on") << false;
  }

  void closingDuringAnExtractionAsksAndTheJobRunsWhileAsked() {
    QFETCH(bool, stop);
    constexpr int kEntries = 3000;
    TempDir input;
    TempDir output;
    const std::string archive = input.native("many.pak");
    writeManyEntries(archive, kEntries);
    auto window = openWindow({q(archive)}, output.path());
    QVERIFY(window != nullptr);
    const QString logFile = q(input.native("browser_log.txt"));
    window->setLogFile(logFile);
    window->convertAll();
    window->togglePause();
    QVERIFY(window->extraction()->isRunning());

    miroha::ui::testing::ScriptedUser user;
    const int& questions = user.closeQuestions;
    bool ranWhileAsked = false;
    user.stopOnClose = stop;
    user.whileAsked = [&] {
      // The job goes on while the question is open.
      const uint32_t before = window->extraction()->progress().written;
      window->togglePause();
      ranWhileAsked = waitUntil([&] {
        return !window->extraction()->isRunning() ||
               window->extraction()->progress().written > before;
      });
    };
    QVERIFY(!window->close());
    QCOMPARE(questions, 1);
    QVERIFY(ranWhileAsked);
    const QString written = q(output.native("many_pak"));
    if (stop) {
      QVERIFY(waitUntil([&] { return !window->isVisible(); }));
      QVERIFY(!window->extraction()->isRunning());
      QCOMPARE(questions, 1);
      // Every file written is whole; the log says it was stopped.
      const QStringList files = QDir(written).entryList(QDir::Files);
      QVERIFY(files.size() < kEntries);
      for (const QString& name : files) {
        const QString number = name.mid(1, name.size() - 5);
        QCOMPARE(fileText(written + "/" + name), "entry " + number);
      }
      const QString saved = fileText(logFile);
      QVERIFY2(
          saved.startsWith(browserText("browser.extract.aborted", files.size(), {QString::number(files.size())})),
          qPrintable(saved));
      QVERIFY(saved.endsWith("\r\n"));
    } else {
      QVERIFY(waitUntil([&] { return !window->extraction()->isRunning(); }, 60000));
      QTest::qWait(50);
      QVERIFY(window->isVisible());
      QCOMPARE(QDir(written).entryList(QDir::Files).size(), kEntries);
      QVERIFY(!QFile::exists(logFile));
      // Idle, the window closes without a question.
      QVERIFY(window->close());
      QCOMPARE(questions, 1);
    }
  }

  // The browser asks through the same prompts as the dialog: its picker of
  // files to open, starting beside the file open, and the output folder's.
  void thePickersOfTheBrowserAskThroughTheDesktopsPrompts() {
    TempDir output;
    auto window = openWindow({}, output.path());
    QVERIFY(window != nullptr);
    miroha::ui::testing::ScriptedUser user;
    user.pick({q(archive_)});
    window->findChild<QAction*>(QStringLiteral("actionOpen"))->trigger();
    QCOMPARE(user.pickerCalls, 1);
    QCOMPARE(user.lastQuestion.title, browserText("browser.dialog.browse-title"));
    QVERIFY(user.lastQuestion.several);
    QCOMPARE(user.lastQuestion.filters.size(), 4);
    QVERIFY(waitUntil([&] { return window->openingFiles() == 0; }));
    QCOMPARE(window->model()->sessions().size(), size_t{1});
    user.pick({});
    window->findChild<QAction*>(QStringLiteral("actionOpen"))->trigger();
    QCOMPARE(user.lastQuestion.directory, QFileInfo(q(archive_)).absolutePath());
    QCOMPARE(window->model()->sessions().size(), size_t{1});

    user.folder = q(output.native("chosen"));
    window->findChild<QToolButton*>(QStringLiteral("outputChange"))->click();
    QCOMPARE(user.lastFolderTitle, browserText("browser.settings.output-title"));
    QCOMPARE(window->outputDirectory(), user.folder);
    user.folder.clear();  // cancelled: the folder stays
    window->findChild<QToolButton*>(QStringLiteral("outputChange"))->click();
    QCOMPARE(window->outputDirectory(), q(output.native("chosen")));
  }

  // A job some seconds in says beside its counter how long it has left;
  // not while paused, and not in its first seconds.
  void aRunningExtractionShowsItsTimeLeft() {
    constexpr int kEntries = 20000;
    TempDir input;
    TempDir output;
    const std::string archive = input.native("many.pak");
    writeManyEntries(archive, kEntries);
    auto window = openWindow({q(archive)}, output.path());
    QVERIFY(window != nullptr);
    auto* counter = window->findChild<QLabel*>(QStringLiteral("progressText"));
    QVERIFY(counter != nullptr);
    const QString left = miroha::ui::uiTextWith("ui.time-left", {QString()});
    window->convertAll();
    QVERIFY(waitUntil([&] { return window->extraction()->progress().written > kEntries / 20; }));
    window->togglePause();
    QVERIFY(!counter->text().contains(left));
    QTest::qWait(static_cast<int>(miroha::ui::kTimeLeftAfterMs) + 100);
    QVERIFY(window->extraction()->isRunning());
    QVERIFY(!counter->text().contains(left));
    window->togglePause();
    QVERIFY2(waitUntil([&] { return counter->text().contains(left); }, 5000),
             qPrintable(counter->text()));
    window->abortExtraction();
    QVERIFY(waitUntil([&] { return !window->extraction()->isRunning(); }));
  }

  // A double click opens what holds entries, as in a file manager, and
  // shows a picture at full size.
  void doubleClickOpensFoldersAndArchivesAndShowsAPictureAtFullSize() {
    TempDir output;
    auto window = openWindow({q(archive_)}, output.path());
    QVERIFY(window != nullptr);
    QVERIFY(identifyEverything(*window));
    for (const char* path : {"bg", "sub.pak", "sub.pak/inner.pak"}) {
      const QModelIndex row = rowOf(*window, path);
      QVERIFY2(row.isValid(), path);
      QVERIFY2(!window->tree()->isExpanded(row), path);
      doubleClick(*window, row);
      QVERIFY2(window->tree()->isExpanded(row), path);
    }
    doubleClick(*window, rowOf(*window, "bg/24bit.grp"));
    QVERIFY(waitUntil([&] {
      return window->preview()->page() == PreviewPane::Page::picture &&
             !window->preview()->fitted();
    }));
    // The next picture opens fitted again.
    QVERIFY(preview(*window, "ev/32bit.grp"));
    QVERIFY(window->preview()->fitted());
  }

  // The filter works on what the list shows: a plain word anywhere in a
  // shown name, a pattern on the shown or the stored name; the status bar
  // counts; clearing gives back the rows that were open and the selection.
  void theFilterMatchesWhatTheListShowsCountsAndClearsWithoutLosingTheView() {
    TempDir output;
    auto window = openWindow({q(archive_)}, output.path());
    QVERIFY(window != nullptr);
    QVERIFY(identifyEverything(*window));
    auto* totals = window->findChild<QLabel*>(QStringLiteral("totals"));
    QVERIFY(totals != nullptr);
    const QStringList all = entriesNamed(*window, [](const QString&) { return true; });

    struct Case {
      const char* typed;
      std::function<bool(const QString&)> shownName;
    };
    const Case cases[] = {
        {"*.bmp", [](const QString& name) { return name.endsWith(".bmp"); }},
        {"bit", [](const QString& name) { return name.contains("bit"); }},
        {"BIT", [](const QString& name) { return name.contains("bit"); }},
        {"Deep", [](const QString& name) { return name.startsWith("deep"); }},
    };
    for (const Case& c : cases) {
      window->filterField()->setText(QString::fromLatin1(c.typed));
      const QStringList expected = entriesNamed(*window, c.shownName);
      QVERIFY2(!expected.isEmpty(), c.typed);
      QCOMPARE(shownEntries(*window), expected);
      QVERIFY2(totals->text().startsWith(
                   browserText("browser.status.filtered", all.size(),
                               {QString::number(expected.size()), QString::number(all.size())})),
               qPrintable(totals->text()));
    }
    // A pattern still takes the stored names, as --include does.
    window->filterField()->setText(QStringLiteral("bg/*.grp"));
    QCOMPARE(shownEntries(*window), QStringList({"bg/24bit.grp", "bg/8bit.grp"}));
    window->filterField()->setText(QStringLiteral("nothing-is-called-this"));
    QCOMPARE(shownEntries(*window), QStringList());
    QVERIFY(totals->text().startsWith(browserText("browser.status.no-match")));
    window->filterField()->clear();

    // Clearing: what was open before is open again, the selection made while
    // filtering stays, and its rows are opened to show it.
    window->tree()->collapseAll();
    window->tree()->expand(window->filter()->mapFromSource(
        window->model()->indexOf(window->model()->sessions()[0]->root())));
    window->tree()->expand(rowOf(*window, "bg"));
    window->selectNode(findNode(*window, "bg/24bit.grp"));
    QTest::keyClick(window->tree(), Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(window->filterField(), QStringLiteral("deep"));
    window->selectNode(findNode(*window, "sub.pak/inner.pak/deep.txt"));
    QTest::keyClick(window->filterField(), Qt::Key_Escape);
    QCOMPARE(window->filterField()->text(), QString());
    for (const char* open : {"bg", "sub.pak", "sub.pak/inner.pak"}) {
      QVERIFY2(window->tree()->isExpanded(rowOf(*window, open)), open);
    }
    for (const char* closed : {"se", "sub.pak/x"}) {
      QVERIFY2(!window->tree()->isExpanded(rowOf(*window, closed)), closed);
    }
    QCOMPARE(window->selectedNodes(),
             std::vector<Node*>({findNode(*window, "sub.pak/inner.pak/deep.txt")}));
    QCOMPARE(window->tree()->currentIndex(), rowOf(*window, "sub.pak/inner.pak/deep.txt"));
    QCOMPARE(totals->text().contains(browserText("browser.status.no-match")), false);
  }

  // The browser offers the dialog's choice for files already there, shares
  // the setting with it, and its summary counts what it renamed or skipped.
  void extractingAgainKeepsBothOrSkipsAsChosenAndTheChoiceIsTheDialogs() {
    miroha::ui::testing::ScratchSettings dialogSettings;
    TempDir input;
    TempDir output;
    const std::string archive = input.native("two.pak");
    writeManyEntries(archive, 2);
    auto window = openWindow({q(archive)}, output.path());
    QVERIFY(window != nullptr);
    const QString folder = q(output.native("two_pak"));
    const auto extractAll = [&] {
      window->convertAll();
      return waitUntil([&] { return !window->extraction()->isRunning(); });
    };
    const auto done = [&](int written, int renamed, int skipped) {
      return browserText(
          "browser.extract.done", written,
          {QString::number(written), QString::number(renamed), QString::number(skipped), folder});
    };
    QVERIFY(!window->skipExisting());
    QVERIFY(extractAll());
    QCOMPARE(window->log()->item(0)->text(), done(2, 0, 0));
    QVERIFY(extractAll());
    QCOMPARE(window->log()->item(0)->text(), done(2, 2, 0));
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 4);

    auto* box = window->findChild<QComboBox*>(QStringLiteral("existingBox"));
    QVERIFY(box != nullptr);
    QCOMPARE(box->itemData(1, Qt::ToolTipRole).toString(), miroha::ui::uiText("ui.existing.skip"));
    box->setCurrentIndex(1);
    QVERIFY(window->skipExisting());
    QVERIFY(extractAll());
    QCOMPARE(window->log()->item(0)->text(), done(0, 0, 2));
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 4);

    // One setting for both windows, whichever changed it.
    {
      miroha::ui::MainDialog dialog;
      QVERIFY(dialog.findChild<QRadioButton*>(QStringLiteral("IDC_SKIP_EXISTING"))->isChecked());
      dialog.findChild<QRadioButton*>(QStringLiteral("IDC_KEEP_BOTH"))->click();
    }
    BrowserWindow again;
    QVERIFY(!again.skipExisting());
  }

  // Every setting of the output is locked while a job writes, the folder
  // too: the label would show a folder that is not being written to.
  void theOutputFolderCannotBeChangedDuringAJob() {
    TempDir output;
    auto window = openWindow({q(archive_)}, output.path());
    QVERIFY(window != nullptr);
    auto* change = window->findChild<QToolButton*>(QStringLiteral("outputChange"));
    QVERIFY(change != nullptr);
    QVERIFY(change->isEnabled());
    window->togglePause();
    window->convertAll();
    QVERIFY(window->extraction()->isRunning());
    QVERIFY(!change->isEnabled());
    QVERIFY(!window->findChild<QComboBox*>(QStringLiteral("existingBox"))->isEnabled());
    // Paused before any file is under way, the status bar says so, and
    // neither that it is extracting nor a path it has not got to.
    QVERIFY(waitUntil([&] { return !window->statusBar()->currentMessage().isEmpty(); }));
    const QString paused = window->statusBar()->currentMessage();
    QCOMPARE(paused, browserText("browser.extract.paused"));
    window->abortExtraction();
    QVERIFY(waitUntil([&] { return !window->extraction()->isRunning(); }));
    QVERIFY(change->isEnabled());
  }

  // A picture given on its own shows at once; every file opened is selected
  // and in sight.
  void aPictureFileShowsItsPictureAtOnceAndWhatIsOpenedIsSelected() {
    TempDir input;
    TempDir output;
    const std::string picture = input.native("one.grp");
    miroha::testing::writeFile(
        picture, miroha::testing::buildGrp(miroha::testing::samplePicture(40, 30, 24)));
    auto window = openWindow({q(archive_)}, output.path());
    QVERIFY(window != nullptr);
    QCOMPARE(window->selectedNodes(), std::vector<Node*>({window->model()->sessions()[0]->root()}));
    window->openFiles({q(picture)});
    QVERIFY(waitUntil([&] { return window->openingFiles() == 0; }));
    Node* root = window->model()->sessions().back()->root();
    QCOMPARE(root->children.size(), size_t{1});
    QCOMPARE(window->selectedNodes(), std::vector<Node*>({root->children[0].get()}));
    QVERIFY(waitUntil([&] { return window->preview()->page() == PreviewPane::Page::picture; }));
    QCOMPARE(window->preview()->image().size(), QSize(40, 30));
    const QRect row = window->tree()->visualRect(
        window->filter()->mapFromSource(window->model()->indexOf(root->children[0].get())));
    QVERIFY(window->tree()->viewport()->rect().contains(row));
  }

  // A damaged picture is told as one in the tree, the preview and the
  // listing alike, with the reason its format gives.
  void aDamagedPictureIsToldAsOneInTheTreeThePreviewAndTheListing() {
    TempDir output;
    auto window = openWindow({q(archive_)}, output.path());
    QVERIFY(window != nullptr);
    QVERIFY(identifyEverything(*window));
    const auto listed = miroha::testing::runProcess(
        "env", {"LC_ALL=ja_JP.UTF-8", "LANGUAGE=", mirohaProgram(), "list", "--json", archive_});
    // (The archive's damaged nested archive makes the listing's status 1.)
    const QJsonArray entries = QJsonDocument::fromJson(QByteArray::fromStdString(listed.out))
                                   .object()[QStringLiteral("archives")]
                                   .toArray()[0]
                                   .toObject()[QStringLiteral("entries")]
                                   .toArray();
    int damaged = 0;
    for (const QJsonValue& value : entries) {
      const QJsonObject entry = value.toObject();
      const std::string path = entry[QStringLiteral("path")].toString().toStdString();
      Node* node = findNode(*window, path);
      QVERIFY2(node != nullptr, path.c_str());
      const QString kindShown =
          window->model()
              ->data(window->model()->indexOf(node, kindColumn), Qt::DisplayRole)
              .toString();
      if (!entry.contains(QStringLiteral("likely"))) {
        // Every other kind as the listing says it, in the window's language.
        const QByteArray kind = entry[QStringLiteral("kind")].toString().toLatin1();
        QCOMPARE(kindShown, shownKind(kind.constData()));
        continue;
      }
      ++damaged;
      const QJsonObject likely = entry[QStringLiteral("likely")].toObject();
      QCOMPARE(entry[QStringLiteral("kind")].toString(), QStringLiteral("data"));
      const QByteArray likelyKind = likely[QStringLiteral("kind")].toString().toLatin1();
      QCOMPARE(kindShown, browserText("browser.kind.damaged", {shownKind(likelyKind.constData())}));
      QVERIFY(preview(*window, path));
      QCOMPARE(window->preview()->page(), PreviewPane::Page::message);
      QCOMPARE(
          window->preview()->shownText(),
          browserText("browser.preview.damaged", {likely[QStringLiteral("reason")].toString()}));
    }
    // The picture cut short is one of them.
    QVERIFY(findNode(*window, "cut.grp")->damagedKind != nullptr);
    QCOMPARE(damaged, 1);
  }

  // The grid is a folder view of its own: the shown names as captions, the
  // folders and archives to go into, Backspace to go up, and a line where
  // there is nothing to show.
  void theThumbnailGridShowsNamesAsTheListDoesAndMovesBetweenFolders() {
    TempDir output;
    auto window = openWindow({q(archive_)}, output.path());
    QVERIFY(window != nullptr);
    window->showThumbnails(true);
    ThumbnailModel* grid = window->thumbnailModel();
    const auto captions = [&] {
      QStringList shown;
      for (int row = 0; row < grid->rowCount(); ++row) {
        shown.append(grid->data(grid->index(row), Qt::DisplayRole).toString());
      }
      return shown;
    };
    const auto rowNamed = [&](const QString& caption) {
      return grid->index(static_cast<int>(captions().indexOf(caption)));
    };
    // At the archive's root: its folders and its nested archive.
    QCOMPARE(grid->folder(), window->model()->sessions()[0]->root());
    for (const QString& folder : {QStringLiteral("bg"), QStringLiteral("se")}) {
      QVERIFY2(captions().contains(folder), qPrintable(captions().join(',')));
    }
    // Into "bg" with Enter: the captions are the names the list shows, never
    // asked for in the list first.
    window->thumbnails()->setFocus();
    window->thumbnails()->setCurrentIndex(rowNamed(QStringLiteral("bg")));
    QTest::keyClick(window->thumbnails(), Qt::Key_Return);
    QCOMPARE(q(grid->folder()->pathInFile()), QStringLiteral("bg"));
    QVERIFY(waitUntil([&] {
      return captions() == QStringList({QStringLiteral("8bit.bmp"), QStringLiteral("24bit.bmp")}) ||
             captions() == QStringList({QStringLiteral("24bit.bmp"), QStringLiteral("8bit.bmp")});
    }));
    // Backspace goes up, with the folder it came from current.
    QTest::keyClick(window->thumbnails(), Qt::Key_Backspace);
    QCOMPARE(grid->folder(), window->model()->sessions()[0]->root());
    QCOMPARE(window->thumbnails()->currentIndex(), rowNamed(QStringLiteral("bg")));
    // A double click opens a nested archive.
    const QModelIndex archive = rowNamed(QStringLiteral("sub_pak"));
    QVERIFY2(archive.isValid(), qPrintable(captions().join(',')));
    const QPoint at = window->thumbnails()->visualRect(archive).center();
    QTest::mouseClick(window->thumbnails()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(window->thumbnails()->viewport(), Qt::LeftButton, {}, at);
    QVERIFY(waitUntil([&] {
      return grid->folder() != nullptr && q(grid->folder()->pathInFile()) == "sub.pak" &&
             captions().contains(QStringLiteral("x"));
    }));
    // A folder of sounds has nothing to show, and says so.
    QTest::keyClick(window->thumbnails(), Qt::Key_Backspace);
    window->thumbnails()->setCurrentIndex(rowNamed(QStringLiteral("se")));
    QTest::keyClick(window->thumbnails(), Qt::Key_Return);
    auto* hint = window->findChild<QLabel*>(QStringLiteral("thumbnailHint"));
    QVERIFY(hint != nullptr);
    QVERIFY(waitUntil([&] { return grid->rowCount() == 0; }));
    QVERIFY(hint->isVisible());
    QCOMPARE(hint->text(), browserText("browser.thumbnails.empty"));
  }

  // Zoom by keys and Ctrl+wheel with its level shown; the player tells
  // short lengths and one channel as such, jumps where it is clicked and has
  // a volume.
  void picturesZoomByKeysAndWheelAndTheSoundPlayerTellsShortSounds() {
    TempDir input;
    TempDir output;
    // Half a second of silence, one channel, 8000 Hz, 16 bits.
    std::vector<uint8_t> wave;
    const auto put = [&](uint32_t value, int bytes) {
      for (int i = 0; i < bytes; ++i) wave.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    const uint32_t frames = 4000;
    wave.insert(wave.end(), {'R', 'I', 'F', 'F'});
    put(36 + frames * 2, 4);
    wave.insert(wave.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(16, 4), put(1, 2), put(1, 2), put(8000, 4), put(16000, 4), put(2, 2), put(16, 2);
    wave.insert(wave.end(), {'d', 'a', 't', 'a'});
    put(frames * 2, 4);
    wave.resize(wave.size() + frames * 2, 0);
    const std::string archive = input.native("sounds.pak");
    miroha::testing::writeFile(
        archive,
        miroha::testing::buildPak(
            {{"short.wav", wave},
             {"pic.grp", miroha::testing::buildGrp(miroha::testing::samplePicture(64, 48, 24))}}));
    auto window = openWindow({q(archive)}, output.path());
    QVERIFY(window != nullptr);
    QVERIFY(identifyEverything(*window));
    PreviewPane* pane = window->preview();

    QVERIFY(preview(*window, "pic.grp"));
    QCOMPARE(pane->page(), PreviewPane::Page::picture);
    auto* zoom = pane->findChild<QLabel*>(QStringLiteral("previewZoom"));
    QVERIFY(zoom != nullptr);
    const int fitted = pane->zoomPercent();
    QCOMPARE(zoom->text(), QStringLiteral("%1 %").arg(fitted));
    window->tree()->setFocus();
    QTest::keyClick(window->tree(), Qt::Key_Equal, Qt::ControlModifier);
    const int larger = pane->zoomPercent();
    QVERIFY2(larger > fitted, qPrintable(QStringLiteral("%1 -> %2").arg(fitted).arg(larger)));
    QCOMPARE(zoom->text(), QStringLiteral("%1 %").arg(larger));
    QTest::keyClick(window->tree(), Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(pane->zoomPercent(), fitted);
    QWidget* viewport = nullptr;
    for (QScrollArea* area : pane->findChildren<QScrollArea*>()) {
      if (area->isVisible()) viewport = area->viewport();
    }
    QVERIFY(viewport != nullptr);
    const QPointF centre(viewport->width() / 2.0, viewport->height() / 2.0);
    QWheelEvent up(centre, viewport->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &up);
    QCOMPARE(pane->zoomPercent(), larger);

    QVERIFY(preview(*window, "short.wav"));
    QCOMPARE(pane->page(), PreviewPane::Page::sound);
    auto* info = pane->findChild<QLabel*>(QStringLiteral("soundInfo"));
    QVERIFY(info != nullptr);
    QVERIFY2(info->text().startsWith(browserText(
                 "browser.sound.info", 1,
                 {browserText("browser.sound.seconds", {QLocale().toString(0.5, 'f', 1)}),
                  QStringLiteral("8000"), QStringLiteral("1"), QStringLiteral("16")})),
             qPrintable(info->text()));
    auto* position = pane->findChild<QSlider*>(QStringLiteral("soundPosition"));
    QVERIFY(position != nullptr);
    QCOMPARE(position->style()->styleHint(QStyle::SH_Slider_AbsoluteSetButtons, nullptr, position),
             int(Qt::LeftButton));
    auto* volume = pane->findChild<QSlider*>(QStringLiteral("soundVolume"));
    QVERIFY(volume != nullptr);
    QCOMPARE(volume->value(), volume->maximum());
  }

  // Smaller things: kinds in the window's language, names sorted as a
  // person counts, the picker beside the open file, About with the version
  // and the licence.
  void kindsNamesThePickerAndAboutReadAsAPersonExpects() {
    TempDir input;
    TempDir output;
    const std::string archive = input.native("numbered.pak");
    std::vector<miroha::testing::PakEntrySpec> entries;
    for (const char* name : {"bg_10.txt", "bg_2.txt", "bg_1.txt", "BG_3.txt"}) {
      entries.push_back({name, {'x'}});
    }
    miroha::testing::writeFile(archive, miroha::testing::buildPak(entries));
    auto window = openWindow({q(archive)}, output.path());
    QVERIFY(window != nullptr);
    QVERIFY(identifyEverything(*window));
    QCOMPARE(shownKind("grp"), browserText("browser.kind.grp"));
    QVERIFY(shownKind("grp") != QStringLiteral("grp"));
    window->tree()->header()->setSortIndicator(nameColumn, Qt::AscendingOrder);
    const QModelIndex root = window->filter()->mapFromSource(
        window->model()->indexOf(window->model()->sessions()[0]->root()));
    QStringList order;
    for (int row = 0; row < window->filter()->rowCount(root); ++row) {
      order.append(window->filter()->index(row, nameColumn, root).data().toString());
    }
    QCOMPARE(order, QStringList({"bg_1.txt", "bg_2.txt", "BG_3.txt", "bg_10.txt"}));
    // The comparison's edges: numbers inside and at the end, leading zeros,
    // a name that is the start of another, case.
    const struct {
      const char* smaller;
      const char* larger;
    } pairs[] = {{"a9b", "a10b"}, {"ev9", "ev10"}, {"x1", "x01a"}, {"bg", "bg_1"},
                 {"a", "B"},      {"9", "10"},     {"", "0"}};
    for (const auto& pair : pairs) {
      QVERIFY2(naturalCompare(pair.smaller, pair.larger) < 0, pair.smaller);
      QVERIFY2(naturalCompare(pair.larger, pair.smaller) > 0, pair.larger);
    }
    QVERIFY(naturalCompare("Same", "Same") == 0);
    window->tree()->header()->setSortIndicator(-1, Qt::AscendingOrder);

    QCOMPARE(window->pickerDirectory(), q(input.path()));
    // Without a file manager, "Open folder" says so in the window.
    miroha::ui::testing::ScriptedUser user;
    user.folderShown = false;
    window->openOutputFolder();
    QCOMPARE(user.openedFolders, QStringList({q(output.path())}));
    QCOMPARE(window->log()->item(0)->text(),
             browserText("browser.log.folder-not-opened", {q(output.path())}));
    QCoreApplication::setApplicationVersion(QStringLiteral("9.8.7"));
    QVERIFY(window->aboutText().contains(QStringLiteral("9.8.7")));
    QVERIFY(window->aboutText().contains(QStringLiteral("MIT")));
    QCoreApplication::setApplicationVersion(QString());
  }

  // At every width the list's columns come to rest: a column shown again
  // must not bring a scroll bar that hides it again, and so on without end
  // (the window hung so at scale 2).
  void theListsColumnsComeToRestAtEveryWidth() {
    TempDir output;
    auto window = openWindow({q(archive_)}, output.path());
    QVERIFY(window != nullptr);
    QVERIFY(identifyEverything(*window));
    window->tree()->expandAll();  // rows enough for a vertical scroll bar
    int resizes = 0;
    struct Counter : QObject {
      int* count;
      explicit Counter(int* c) : count(c) {}
      bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) ++*count;
        return false;
      }
    } counter(&resizes);
    window->tree()->viewport()->installEventFilter(&counter);
    const int from = window->minimumSizeHint().width();
    for (int width = std::max(from, 300); width <= 1000; width += 3) {
      window->resize(width, 420);
      for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
      resizes = 0;
      for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
      QVERIFY2(resizes == 0, qPrintable(QStringLiteral("at %1 px").arg(width)));
    }
  }

  // At 800 × 560 the list keeps its Time column in sight, and a log line
  // whose name comes last wraps and is read whole.
  void atAModestSizeTheColumnsFitAndLogLinesWrap() {
    TempDir input;
    TempDir output;
    const std::string plain = input.native(std::string(60, 'n') + "-not-an-archive.txt");
    miroha::testing::writeFile(plain, std::string("plain text, neither an archive nor a picture"));
    auto window = openWindow({q(archive_), q(plain)}, output.path());
    QVERIFY(window != nullptr);
    window->resize(800, 560);
    QVERIFY(waitUntil([&] { return window->size() == QSize(800, 560); }));
    QHeaderView* header = window->tree()->header();
    QVERIFY(waitUntil([&] {
      return header->sectionViewportPosition(timeColumn) + header->sectionSize(timeColumn) <=
             window->tree()->viewport()->width();
    }));
    QVERIFY(header->sectionSize(nameColumn) >= 100);
    QListWidget* log = window->log();
    QVERIFY(log->count() > 0);
    QListWidgetItem* line = log->item(0);
    QVERIFY2(line->text().contains(q(plain)), qPrintable(line->text()));
    QVERIFY(waitUntil([&] {
      const QRect shown = log->visualItemRect(line);
      const QRect needed =
          QFontMetrics(log->font())
              .boundingRect(QRect(0, 0, shown.width(), 10000), Qt::TextWordWrap, line->text());
      return shown.width() <= log->viewport()->width() && shown.height() >= needed.height() &&
             shown.height() > QFontMetrics(log->font()).lineSpacing();
    }));
  }
};

QTEST_MAIN(BrowserBehaviourTest)
#include "browser_behaviour_test.moc"
