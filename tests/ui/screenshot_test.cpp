// Pictures of the dialog during a conversion and after it, saved in the build
// tree (screenshots/) for a person to look at: the Japanese texts, clipping
// and the layout of the resource.
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "ui/main_dialog.h"
#include "ui_fixtures.h"

using namespace miroha::ui;
using namespace miroha::ui::testing;
using miroha::testing::TempDir;

namespace {

QString screenshotDirectory() {
  const QByteArray binary = qgetenv("MIROHA_BINARY_DIR");
  const QString root = binary.isEmpty() ? QCoreApplication::applicationDirPath() + "/.."
                                        : QString::fromLocal8Bit(binary);
  return QDir(root).absoluteFilePath("screenshots");
}

// Grabs the dialog and saves it; the picture must show the whole window.
bool save(MainDialog& dialog, const QString& name) {
  QDir().mkpath(screenshotDirectory());
  const QPixmap picture = dialog.grab();
  if (picture.isNull() || picture.size() != dialog.size()) return false;
  const QString path = QDir(screenshotDirectory()).absoluteFilePath(name);
  qInfo("screenshot: %s", qPrintable(path));
  return picture.save(path);
}

}  // namespace

class ScreenshotTest : public QObject {
  Q_OBJECT

 private slots:
  void dialogDuringAndAfterAConversion() {
    gate().reset();
    ScriptedUser user;
    TempDir input;
    TempDir output;
    MainDialog dialog;
    dialog.setOutputDirectoryForTesting(QString::fromStdString(output.path()));
    dialog.setFormatsForTesting(fakeFormats());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    const std::string first = input.native("背景画像.pak");
    writeFakeArchive(first, {"bg/夕焼け.bmp", "!壊れた.grp", "bg/教室.png", "@", "bg/廊下.png"});
    const std::string second = input.native("効果音.pak");
    writeFakeArchive(second, {"se/チャイム.ogg"});
    const std::string plain = input.native("説明.txt");
    miroha::testing::writeFile(plain, std::string("plain"));
    user.pick({QString::fromStdString(first), QString::fromStdString(second),
               QString::fromStdString(plain)});

    control<QPushButton>(&dialog, "IDC_CONVERT")->click();
    QVERIFY(waitUntil([] { return gate().reached.isSet(); }));
    QVERIFY(save(dialog, "dialog_converting.png"));

    gate().open.set();
    QVERIFY(waitUntil([&] { return !dialog.isBusy(); }));
    QVERIFY(save(dialog, "dialog_finished.png"));
    QCOMPARE(gate().timeouts.load(), 0);
  }
};

QTEST_MAIN(ScreenshotTest)
#include "screenshot_test.moc"
