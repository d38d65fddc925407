// Pictures of the dialog for a person to look at, saved in the build tree
// (screenshots/, or $MIROHA_SCREENSHOT_DIR): in Japanese and in English, idle,
// converting, paused and finished, each at the compact size and the last also
// in a larger window. They show the texts, clipping and the layout; under
// offscreen by ctest, and in a real window with
//   xvfb-run -a env QT_QPA_PLATFORM=xcb build/bin/ui_screenshot_test
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <optional>
#include <string>
#include <vector>

#include "output/image_encoders.h"
#include "support/temp_dir.h"
#include "support/toy_format.h"
#include "ui/main_dialog.h"
#include "ui_fixtures.h"

using namespace miroha::ui;
using namespace miroha::ui::testing;
using miroha::testing::TempDir;

namespace {

QString screenshotDirectory() {
  const QByteArray chosen = qgetenv("MIROHA_SCREENSHOT_DIR");
  if (!chosen.isEmpty()) return QString::fromLocal8Bit(chosen);
  const QByteArray binary = qgetenv("MIROHA_BINARY_DIR");
  const QString root = binary.isEmpty() ? QCoreApplication::applicationDirPath() + "/.."
                                        : QString::fromLocal8Bit(binary);
  return QDir(root).absoluteFilePath("screenshots");
}

// Grabs the dialog and saves it; the picture must show the whole window.
bool save(MainDialog& dialog, const QString& name) {
  QDir().mkpath(screenshotDirectory());
  const QPixmap picture = dialog.grab();
  if (picture.isNull() || picture.deviceIndependentSize().toSize() != dialog.size()) return false;
  const QString path = QDir(screenshotDirectory()).absoluteFilePath(name);
  qInfo("screenshot: %s", qPrintable(path));
  return picture.save(path);
}

// Shows `dialog` converting with the fake formats into `output`, once its
// window is on the screen.
bool showOnFakeFormats(MainDialog& dialog, const TempDir& output) {
  dialog.setOutputDirectoryForTesting(QString::fromStdString(output.path()));
  dialog.setFormatsForTesting(fakeFormats());
  dialog.show();
  return QTest::qWaitForWindowExposed(&dialog);
}

}  // namespace

class ScreenshotTest : public QObject {
  Q_OBJECT

  std::optional<ScratchSettings> settings_;

 private slots:
  void init() { settings_.emplace(); }
  void cleanup() { settings_.reset(); }

  void dialogIdleConvertingPausedAndFinished_data() {
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QString>("language");
    QTest::newRow("Japanese") << QByteArray("ja_JP.UTF-8") << "ja";
    QTest::newRow("English") << QByteArray("en_US.UTF-8") << "en";
  }

  void dialogIdleConvertingPausedAndFinished() {
    QFETCH(QByteArray, locale);
    QFETCH(QString, language);
    QVERIFY(useLocale(locale.constData()));
    gate().reset();
    ScriptedUser user;
    TempDir input;
    TempDir output;
    MainDialog dialog;
    QVERIFY(showOnFakeFormats(dialog, output));
    const auto shot = [&](const char* state) {
      return save(dialog, QStringLiteral("dialog_%1_%2.png").arg(language, state));
    };
    QVERIFY(shot("idle"));

    const std::string first = input.native("背景画像.pak");
    writeFakeArchive(first, {"bg/夕焼け.bmp", "!壊れた.grp", "bg/教室.png", "@", "bg/廊下.png"});
    const std::string second = input.native("効果音.pak");
    writeFakeArchive(second, {"se/チャイム.ogg", "se/チャイム.ogg"});
    const std::string plain = input.native("説明.txt");
    miroha::testing::writeFile(plain, std::string("plain"));
    user.pick({QString::fromStdString(input.native("missing.pak")),
               QString::fromStdString(first), QString::fromStdString(second),
               QString::fromStdString(plain)});

    control<QPushButton>(&dialog, "IDC_CONVERT")->click();
    QVERIFY(waitUntil([] { return gate().reached.isSet(); }));
    QTest::qWait(100);  // the display's next turn
    QVERIFY(shot("converting"));
    control<QPushButton>(&dialog, "IDC_PAUSE")->click();
    QVERIFY(shot("paused"));
    gate().open.set();
    control<QPushButton>(&dialog, "IDC_PAUSE")->click();
    QVERIFY(waitUntil([&] { return !dialog.isBusy(); }));
    QVERIFY(shot("finished"));
    dialog.resize(dialog.minimumSize() + QSize(240, 120));
    QVERIFY(shot("finished_wide"));
    QCOMPARE(gate().timeouts.load(), 0);
  }

  // A job stopped by the user: the bars where it stopped, the status line
  // saying so with its counts, and the summary wrapped in the log.
  void dialogStopped_data() { dialogIdleConvertingPausedAndFinished_data(); }

  void dialogStopped() {
    QFETCH(QByteArray, locale);
    QFETCH(QString, language);
    QVERIFY(useLocale(locale.constData()));
    gate().reset();
    ScriptedUser user;
    TempDir input;
    TempDir output;
    MainDialog dialog;
    QVERIFY(showOnFakeFormats(dialog, output));
    const std::string first = input.native("背景画像.pak");
    writeFakeArchive(first, {"bg/夕焼け.bmp", "@", "bg/教室.bmp", "bg/廊下.bmp"});
    const std::string second = input.native("効果音.pak");
    writeFakeArchive(second, {"se/チャイム.ogg"});
    user.pick({QString::fromStdString(first), QString::fromStdString(second)});
    control<QPushButton>(&dialog, "IDC_CONVERT")->click();
    QVERIFY(waitUntil([] { return gate().reached.isSet(); }));
    QTest::qWait(100);
    control<QPushButton>(&dialog, "IDC_ABORT")->click();
    gate().open.set();
    QVERIFY(waitUntil([&] { return !dialog.isBusy(); }));
    QVERIFY(save(dialog, QStringLiteral("dialog_%1_stopped.png").arg(language)));
  }

  // With two picture formats more than the resource has buttons for: their
  // buttons below the others, the settings and the log moved down.
  void dialogWithFurtherFormats_data() { dialogIdleConvertingPausedAndFinished_data(); }

  void dialogWithFurtherFormats() {
    QFETCH(QByteArray, locale);
    QFETCH(QString, language);
    QVERIFY(useLocale(locale.constData()));
    // The test formats' PPM encoder, as if it kept alpha.
    static const miroha::ImageEncoder ppm = [] {
      miroha::ImageEncoder row = miroha::testing::ppmEncoder();
      row.keepsAlpha = true;
      return row;
    }();
    std::vector<miroha::ImageFormatChoice> choices = miroha::imageFormatChoices();
    choices.push_back({"ppm", &ppm, false});
    choices.push_back({"ppm-alpha", &ppm, true});
    TempDir output;
    MainDialog dialog(choices);
    dialog.setOutputDirectoryForTesting(QString::fromStdString(output.path()));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(save(dialog, QStringLiteral("dialog_%1_more_formats.png").arg(language)));
    dialog.resize(dialog.minimumSize() + QSize(240, 120));
    QVERIFY(save(dialog, QStringLiteral("dialog_%1_more_formats_wide.png").arg(language)));
  }
};

QTEST_MAIN(ScreenshotTest)
#include "screenshot_test.moc"
