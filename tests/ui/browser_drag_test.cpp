// Dragging entries out of the browser as a file manager takes them, on X11
// and on Wayland alike: the files are made as the drag begins, before the
// drop asks for anything, and a drop target gets them as file URLs in
// text/uri-list, the same files `convert --include` writes.
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include "browser_fixtures.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "ui/browser/archive_model.h"
#include "ui/browser/browser_window.h"

using namespace miroha::ui::browser;
using namespace miroha::ui::browser::testing;
using miroha::testing::TempDir;

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// What a file manager's window does with a drop: it takes text/uri-list and
// keeps the URLs it was given.
class DropTarget final : public QWidget {
 public:
  DropTarget() { setAcceptDrops(true); }
  QList<QUrl> dropped;
  bool entered = false;

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override {
    entered = event->mimeData()->hasFormat(QStringLiteral("text/uri-list"));
    if (entered) event->acceptProposedAction();
  }
  void dropEvent(QDropEvent* event) override {
    dropped = event->mimeData()->urls();
    event->acceptProposedAction();
  }
};

// The files below `root`, relative to it.
QStringList filesBelow(const QString& root) {
  QStringList files;
  QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) files.append(QDir(root).relativeFilePath(it.next()));
  files.sort();
  return files;
}

class BrowserDragTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    qputenv("XDG_CONFIG_HOME", settings_.path().c_str());
    qputenv("XDG_CACHE_HOME", settings_.native("cache").c_str());
    archive_ = scratch_.native("データ.pak");
    writeNestedArchive(archive_, scratch_.path());
  }

  void aDropTargetGetsTheFilesMadeBeforeItAsks() {
    TempDir output;
    BrowserWindow window;
    window.setOutputDirectory(q(output.path()));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.openFiles({q(archive_)});
    QVERIFY(waitUntil([&] { return window.openingFiles() == 0; }));
    QVERIFY(identifyEverything(window));

    const std::vector<Node*> dragged = {findNode(window, "bg/24bit.grp"),
                                        findNode(window, "sub.pak")};
    QVERIFY(dragged[0] != nullptr && dragged[1] != nullptr);
    QModelIndexList indexes;
    for (Node* node : dragged) indexes.append(window.model()->indexOf(node));
    // What the view asks the model for as the drag begins.
    std::unique_ptr<QMimeData> data(window.model()->mimeData(indexes));
    QVERIFY(data != nullptr);
    QCOMPARE(data->formats(), QStringList{QStringLiteral("text/uri-list")});

    // The files appear without anyone asking for the data.
    const QString cache = q(settings_.native("cache"));
    QVERIFY(waitUntil([&] {
      const QStringList files = filesBelow(cache);
      return std::any_of(files.begin(), files.end(),
                         [](const QString& f) { return f.endsWith("/bg/24bit.bmp"); }) &&
             std::any_of(files.begin(), files.end(),
                         [](const QString& f) { return f.endsWith("/sub_pak/readme.txt"); });
    }));

    // The drop, as the window system delivers it to the file manager.
    DropTarget target;
    target.resize(200, 200);
    target.show();
    QVERIFY(QTest::qWaitForWindowExposed(&target));
    const QPoint centre(100, 100);
    QDragEnterEvent enter(centre, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    QVERIFY(target.entered);
    QDropEvent drop(QPointF(centre), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &drop);
    QCOMPARE(target.dropped.size(), 2);
    for (const QUrl& url : target.dropped) QVERIFY2(url.isLocalFile(), qPrintable(url.toString()));
    QVERIFY(target.dropped[0].toLocalFile().endsWith(QStringLiteral("/データ_pak/bg/24bit.bmp")));
    QVERIFY(target.dropped[1].toLocalFile().endsWith(QStringLiteral("/データ_pak/sub_pak")));

    // The files are what convert --include writes, and none went to the
    // window's output folder.
    TempDir cli;
    miroha::testing::runProcess(mirohaProgram(),
                                {"convert", "-q", "-o", cli.path(), "--include", "bg/24bit.grp",
                                 "--include", "sub.pak", archive_});
    QCOMPARE(filesBelow(target.dropped[1].toLocalFile()),
             filesBelow(q(cli.native("データ_pak/sub_pak"))));
    QCOMPARE(miroha::testing::readFile(target.dropped[0].toLocalFile().toStdString()),
             miroha::testing::readFile(cli.native("データ_pak/bg/24bit.bmp")));
    QVERIFY(filesBelow(q(output.path())).isEmpty());
  }

 private:
  TempDir settings_;
  TempDir scratch_;
  std::string archive_;
};

}  // namespace

QTEST_MAIN(BrowserDragTest)
#include "browser_drag_test.moc"
