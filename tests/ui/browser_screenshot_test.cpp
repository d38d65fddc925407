// Pictures of the browser for the README and for a person to look at, in
// Japanese and in English: the tree with a picture's preview, the picture
// formats offered, the thumbnail grid, and a conversion at work and
// finished, over the bundled sample archive. Saved in the build tree
// (screenshots/browser_*.png); each must show the whole window.
#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPixmap>
#include <QTest>
#include <QTreeView>
#include <clocale>
#include <cstdlib>

#include "browser_fixtures.h"
#include "i18n/localization.h"
#include "output/image_encoders.h"
#include "support/grp_builder.h"
#include "support/temp_dir.h"
#include "ui/browser/archive_model.h"
#include "ui/browser/browser_extraction.h"
#include "ui/browser/browser_texts.h"
#include "ui/browser/browser_window.h"
#include "ui/browser/preview_pane.h"
#include "ui/browser/thumbnail_model.h"
#include "ui_fixtures.h"

using namespace miroha::ui::browser;
using namespace miroha::ui::browser::testing;

namespace {

QString screenshotDirectory() {
  const QByteArray chosen = qgetenv("MIROHA_SCREENSHOT_DIR");
  if (!chosen.isEmpty()) return QString::fromLocal8Bit(chosen);
  const QByteArray binary = qgetenv("MIROHA_BINARY_DIR");
  const QString root = binary.isEmpty() ? QCoreApplication::applicationDirPath() + "/.."
                                        : QString::fromLocal8Bit(binary);
  return QDir(root).absoluteFilePath("screenshots");
}

bool save(QWidget& window, const QString& name) {
  QDir().mkpath(screenshotDirectory());
  const QPixmap picture = window.grab();
  if (picture.isNull() || picture.deviceIndependentSize().toSize() != window.size()) return false;
  const QString path = QDir(screenshotDirectory()).absoluteFilePath(name);
  qInfo("screenshot: %s", qPrintable(path));
  return picture.save(path);
}

}  // namespace

class BrowserScreenshotTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { qputenv("XDG_CONFIG_HOME", scratch_.toUtf8()); }

  void treeAndThumbnailsInBothLanguages_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("fileMenu");
    QTest::newRow("Japanese") << "ja_JP.UTF-8" << "ja" << QString::fromUtf8("ファイル(&F)");
    QTest::newRow("English") << "en_US.UTF-8" << "en" << "&File";
  }

  void treeAndThumbnailsInBothLanguages() {
    QFETCH(QString, locale);
    QFETCH(QString, suffix);
    QFETCH(QString, fileMenu);
    setenv("LC_ALL", locale.toUtf8().constData(), 1);
    // The row before set LANGUAGE for its own language, which would win.
    unsetenv("LANGUAGE");
    miroha::i18n::initLocalization();
    QCOMPARE(QString::fromLatin1(std::setlocale(LC_MESSAGES, nullptr)), locale);
    // The window speaks the row's language (the English shots were Japanese).
    QCOMPARE(browserText("browser.menu.file"), fileMenu);

    BrowserWindow window;
    window.setOutputDirectory(QStringLiteral("/home/user/miroha"));
    window.resize(1120, 720);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.openFiles({QStringLiteral(MIROHA_SOURCE_TREE "/samples/sample.pak")});
    QVERIFY(identifyEverything(window));
    window.tree()->expandAll();
    QVERIFY(preview(window, "背景/夕焼け.grp"));
    QCOMPARE(window.preview()->page(), PreviewPane::Page::picture);
    QVERIFY(save(window, QStringLiteral("browser_tree_%1.png").arg(suffix)));

    // The picture formats the box offers: every choice of the encoder table.
    auto* formats = window.findChild<QComboBox*>(QStringLiteral("formatBox"));
    QVERIFY(formats != nullptr);
    QCOMPARE(formats->count(), static_cast<int>(miroha::imageFormatChoices().size()));
    formats->showPopup();
    QTest::qWait(50);
    QVERIFY(save(*formats->view()->window(), QStringLiteral("browser_formats_%1.png").arg(suffix)));
    formats->hidePopup();

    window.showThumbnails(true);
    ThumbnailModel* grid = window.thumbnailModel();
    QVERIFY(grid->rowCount() > 1);
    QVERIFY(waitUntil([&] {
      QApplication::processEvents();
      return grid->pendingThumbnails() == 0 && grid->madeThumbnails() >= grid->rowCount();
    }));
    QTest::qWait(50);
    QVERIFY(save(window, QStringLiteral("browser_thumbnails_%1.png").arg(suffix)));
    window.showThumbnails(false);

    // Converting: held by the pause before it starts, so that the picture
    // shows the job at work; then finished.
    window.setOutputDirectory(QDir(scratch_).absoluteFilePath(QStringLiteral("out-") + suffix));
    window.togglePause();
    window.convertAll();
    QVERIFY(window.extraction()->isRunning());
    QTest::qWait(100);
    QVERIFY(save(window, QStringLiteral("browser_working_%1.png").arg(suffix)));
    window.togglePause();
    QVERIFY(waitUntil([&] { return !window.extraction()->isRunning(); }));
    QTest::qWait(50);
    QVERIFY(save(window, QStringLiteral("browser_finished_%1.png").arg(suffix)));
  }

  // The states a first afternoon's faults were in, fixed: the filter over
  // the shown names with its count, a damaged picture told as one, the grid
  // at an archive's root with its folders, a picture file shown at once, and
  // the question when the window is closed during a job.
  void fixedStatesInBothLanguages_data() { treeAndThumbnailsInBothLanguages_data(); }

  void fixedStatesInBothLanguages() {
    QFETCH(QString, locale);
    QFETCH(QString, suffix);
    QFETCH(QString, fileMenu);
    setenv("LC_ALL", locale.toUtf8().constData(), 1);
    unsetenv("LANGUAGE");
    miroha::i18n::initLocalization();
    QCOMPARE(browserText("browser.menu.file"), fileMenu);
    const QString work = QDir(scratch_).absoluteFilePath(QStringLiteral("fixed-") + suffix);
    QDir().mkpath(work);
    const std::string archive =
        QDir(work).absoluteFilePath(QStringLiteral("データ.pak")).toStdString();
    writeNestedArchive(archive, work.toStdString());

    auto window = std::make_unique<BrowserWindow>();
    window->setOutputDirectory(QDir(work).absoluteFilePath(QStringLiteral("out")));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->openFiles({QString::fromStdString(archive)});
    QVERIFY(identifyEverything(*window));
    window->filterField()->setText(QStringLiteral("*.bmp"));
    QTest::qWait(50);
    QVERIFY(save(*window, QStringLiteral("browser_filter_%1.png").arg(suffix)));
    window->filterField()->clear();

    QVERIFY(preview(*window, "cut.grp"));
    QTest::qWait(50);
    QVERIFY(save(*window, QStringLiteral("browser_damaged_%1.png").arg(suffix)));

    window->showThumbnails(true);
    window->thumbnailModel()->setFolder(window->model()->sessions()[0]->root());
    QTest::qWait(100);
    QVERIFY(save(*window, QStringLiteral("browser_grid_root_%1.png").arg(suffix)));
    window->showThumbnails(false);

    // Closing during a job: the question, with the job running under it.
    window->setLogFile(QDir(work).absoluteFilePath(QStringLiteral("log.txt")));
    window->togglePause();
    window->convertAll();
    bool asked = false;
    miroha::ui::testing::whenModal<QMessageBox>([&](QMessageBox* box) {
      QTest::qWait(100);
      asked = save(*box, QStringLiteral("browser_close_question_%1.png").arg(suffix));
      box->reject();  // go on
    });
    window->close();
    QVERIFY(asked);
    window->togglePause();
    QVERIFY(waitUntil([&] { return !window->extraction()->isRunning(); }));
    window.reset();

    // A picture file on its own shows at once.
    BrowserWindow picture;
    picture.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picture));
    const QString file = QDir(work).absoluteFilePath(QStringLiteral("一枚絵.grp"));
    miroha::testing::writeFile(
        file.toStdString(),
        miroha::testing::buildGrp(miroha::testing::samplePicture(320, 200, 24)));
    picture.openFiles({file});
    QVERIFY(waitUntil([&] {
      return picture.openingFiles() == 0 && picture.preview()->page() == PreviewPane::Page::picture;
    }));
    QTest::qWait(50);
    QVERIFY(save(picture, QStringLiteral("browser_opened_%1.png").arg(suffix)));
  }

  void cleanupTestCase() {
    setenv("LC_ALL", "C", 1);
    miroha::i18n::initLocalization();
    QDir(scratch_).removeRecursively();
  }

 private:
  QString scratch_ = QDir::temp().filePath(QStringLiteral("miroha-browser-shots"));
};

QTEST_MAIN(BrowserScreenshotTest)
#include "browser_screenshot_test.moc"
