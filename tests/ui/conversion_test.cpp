// Conversions started from the dialog: the job runs on its worker thread and
// every display change arrives through the dialog's thread. Most tests use the
// stand-in formats of ui_fixtures, which can hold a job at a gate; one
// converts real archives made by the test builders with the job's own
// decoders.
#include <sys/stat.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <cmath>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "support/grp_builder.h"
#include "support/pak_builder.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "ui/elided_path_label.h"
#include "ui/log_list.h"
#include "ui/main_dialog.h"
#include "ui/time_left.h"
#include "ui_fixtures.h"

using namespace miroha;
using namespace miroha::ui;
using namespace miroha::ui::testing;
using miroha::testing::buildGrp;
using miroha::testing::buildPak;
using miroha::testing::GrpStorage;
using miroha::testing::samplePicture;
using miroha::testing::TempDir;

namespace {

QString utf8(const char* text) { return QString::fromUtf8(text); }
QString q(const std::string& text) { return QString::fromStdString(text); }
std::vector<uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

const char kIdleText[] = "変換ボタンを押してファイルを選択して下さい";
const char kUnsupported[] = "対応していないファイルです";
const char kAborted[] = "ユーザによる中断が発生しました";
const char kOutputWentTo[] = "出力先フォルダ: ";
const char kLogSavedTo[] = "ログを保存しました: ";
// The compression level chooseSettings picks, with PNG for every picture.
constexpr int32_t kChosenLevel = 4;

QString labelText(MainDialog& dialog, const char* name) {
  return control<QLabel>(&dialog, name)->text();
}
// The whole path a path line holds (it may show it elided).
QString pathShown(MainDialog& dialog, const char* name) {
  return control<ElidedPathLabel>(&dialog, name)->path();
}
int barValue(MainDialog& dialog, const char* name) {
  return control<QProgressBar>(&dialog, name)->value();
}
bool enabled(MainDialog& dialog, const char* name) {
  return control<QPushButton>(&dialog, name)->isEnabled();
}

QStringList files(const TempDir& directory) {
  QStringList found;
  for (const std::string& file : miroha::testing::listFiles(directory.path()))
    found.append(q(file));
  return found;
}

QStringList files(const QString& root) {
  QStringList found;
  for (const std::string& file : miroha::testing::listFiles(root.toStdString()))
    found.append(q(file));
  return found;
}

QString fileText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : "<missing>";
}

// What became of one drag over the window and the drop at its end.
struct DropOutcome {
  bool entered = false;                        // the window took the drag
  bool dropped = false;                        // and the drop
  Qt::DropAction proposed = Qt::IgnoreAction;  // what the user asked for
  Qt::DropAction action = Qt::IgnoreAction;    // what the window took
};

// Drags `urls` over the dialog and drops them there, as a file manager does.
DropOutcome dragAndDrop(MainDialog& dialog, const QList<QUrl>& urls,
                        Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction) {
  QMimeData data;
  data.setUrls(urls);
  const QPoint at = dialog.rect().center();
  DropOutcome outcome;
  QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&dialog, &enter);
  outcome.entered = enter.isAccepted();
  // Shift asks for a move, where the window offers one.
  QDropEvent drop(QPointF(at), offered, &data, Qt::LeftButton, Qt::ShiftModifier);
  outcome.proposed = drop.proposedAction();
  QCoreApplication::sendEvent(&dialog, &drop);
  outcome.dropped = drop.isAccepted();
  outcome.action = drop.dropAction();
  return outcome;
}

void chooseSettings(MainDialog& dialog) {
  control<QRadioButton>(&dialog, "IDC_ALL_PNG")->click();
  control<QComboBox>(&dialog, "IDC_LEVEL")->setCurrentIndex(kChosenLevel);
}

using Fixture = DialogFixture;

}  // namespace

class ConversionTest : public QObject {
  Q_OBJECT

  std::optional<ScratchSettings> settings_;

 private slots:
  // The Japanese originals, exactly: the texts these tests compare.
  void initTestCase() { QVERIFY(useLocale("ja_JP.UTF-8")); }
  void init() { settings_.emplace(); }
  void cleanup() {
    settings_.reset();
    QFile::remove(QCoreApplication::applicationFilePath() + "_log.txt");
  }

  void conversionShowsPathsCountersAndLogThenGoesIdleForTheNext() {
    Fixture f;
    const std::string archive =
        f.archive("a.pak", {"one.txt", "sub/two.txt", "画像.txt", "!broken", "?settings.bmp"});
    const std::string picture = f.input.native("pic.grp");
    writeFakePicture(picture);
    const std::string other = f.input.native("note.txt");
    miroha::testing::writeFile(other, std::string("plain text"));
    chooseSettings(f.dialog);
    f.user.pick({q(archive), q(picture), q(other)});

    QVERIFY(convertAndWait(f.dialog));

    QCOMPARE(files(f.output),
             QStringList({"a_pak/one.txt", "a_pak/settings.png", "a_pak/sub/two.txt",
                          utf8("a_pak/画像.txt"), "convert/pic.png"}));
    QCOMPARE(miroha::testing::readFile(f.output.native("a_pak/one.txt")), bytes("entry one.txt"));
    // The settings the controls chose reached the writers: the pictures of
    // the archive and of the file are PNG files at the chosen level.
    QVERIFY(holdsFakeBitmapAsPng(f.output.native("a_pak/settings.png"), kChosenLevel));
    QVERIFY(holdsFakeBitmapAsPng(f.output.native("convert/pic.png"), kChosenLevel));
    QCOMPARE(pathShown(f.dialog, "IDC_SOURCE"), q(other));
    QCOMPARE(pathShown(f.dialog, "IDC_DESTINATION"), q(f.output.native("convert/pic.png")));
    QCOMPARE(labelText(f.dialog, "IDC_WRITTEN_COUNT"), QStringLiteral("5"));
    QCOMPARE(labelText(f.dialog, "IDC_FILE_COUNT"), QStringLiteral("3/3"));
    QCOMPARE(barValue(f.dialog, "IDC_FILE_BAR"), 100);
    QCOMPARE(barValue(f.dialog, "IDC_ENTRY_BAR"), 100);
    QCOMPARE(logLinesWithoutSummary(f.dialog),
             QStringList({utf8(kUnsupported) + "(" + q(other) + ")",
                          utf8(kFakeEntryError) + "(" + q(archive) + "/broken)"}));
    QCOMPARE(summaryLines(f.dialog).size(), 1);
    // finished gave the controls back.
    QCOMPARE(labelText(f.dialog, "IDC_STATUS"), utf8(kIdleText));
    QVERIFY(enabled(f.dialog, "IDC_CONVERT"));
    QVERIFY(enabled(f.dialog, "IDC_SAVE_LOG"));
    QVERIFY(enabled(f.dialog, "IDC_CLEAR_LOG"));
    QVERIFY(!enabled(f.dialog, "IDC_ABORT"));

    // A second conversion starts, and its counters start again.
    const std::string second = f.archive("b.pak", {"three.txt"});
    f.user.pick({q(second)});
    QVERIFY(convertAndWait(f.dialog));
    QCOMPARE(f.user.pickerCalls, 2);
    QVERIFY(files(f.output).contains("b_pak/three.txt"));
    QCOMPARE(labelText(f.dialog, "IDC_FILE_COUNT"), QStringLiteral("1/1"));
    QCOMPARE(labelText(f.dialog, "IDC_WRITTEN_COUNT"), QStringLiteral("1"));
    QCOMPARE(logLinesWithoutSummary(f.dialog).size(), 2);
    QCOMPARE(summaryLines(f.dialog).size(), 2);
  }

  void runningJobShowsPercentOfAnnouncedEntriesAndLocksTheIdleCommands() {
    Fixture f;
    // One of three entries done when the job stops at the gate.
    f.user.pick({q(f.archive("a.pak", {"x.txt", "@", "y.txt"}))});
    control<QPushButton>(&f.dialog, "IDC_CONVERT")->click();
    // What the job reported before the gate reaches the window at the
    // display's next turn, while the job waits.
    QVERIFY(waitUntil([] { return gate().reached.isSet(); }));
    QTRY_COMPARE(barValue(f.dialog, "IDC_ENTRY_BAR"), 33);
    QCOMPARE(labelText(f.dialog, "IDC_WRITTEN_COUNT"), QStringLiteral("1"));
    QCOMPARE(labelText(f.dialog, "IDC_FILE_COUNT"), QStringLiteral("0/1"));
    // The overall bar moves with the entries of the file being converted.
    QCOMPARE(barValue(f.dialog, "IDC_FILE_BAR"), 33);
    QCOMPARE(labelText(f.dialog, "IDC_STATUS"), utf8("変換しています"));
    QVERIFY(!enabled(f.dialog, "IDC_CONVERT"));
    QVERIFY(!enabled(f.dialog, "IDC_SAVE_LOG"));
    QVERIFY(!enabled(f.dialog, "IDC_CLEAR_LOG"));
    QVERIFY(enabled(f.dialog, "IDC_ABORT"));

    // The commands refuse while the job runs, even when invoked directly.
    const QString logFile = QCoreApplication::applicationFilePath() + "_log.txt";
    QFile::remove(logFile);
    control<QListWidget>(&f.dialog, "IDC_LOG")->addItem("kept");
    f.dialog.saveLogCommand();
    f.dialog.clearLogCommand();
    f.dialog.convertCommand();
    QVERIFY(!QFileInfo::exists(logFile));
    QCOMPARE(logLines(f.dialog), QStringList({"kept"}));
    QCOMPARE(f.user.pickerCalls, 1);

    gate().open.set();
    QVERIFY(waitUntil([&] { return !f.dialog.isBusy(); }));
    QCOMPARE(barValue(f.dialog, "IDC_ENTRY_BAR"), 100);
    QCOMPARE(gate().timeouts.load(), 0);

    // 29 of 100: the quotient is not exact and the bar shows 28.
    gate().reset();
    std::vector<std::string> entries;
    for (int i = 0; i < 29; ++i) entries.push_back("e" + std::to_string(i));
    entries.push_back("@");
    for (int i = 30; i < 100; ++i) entries.push_back("e" + std::to_string(i));
    f.user.pick({q(f.archive("c.pak", entries))});
    control<QPushButton>(&f.dialog, "IDC_CONVERT")->click();
    QVERIFY(waitUntil([] { return gate().reached.isSet(); }));
    QTRY_COMPARE(barValue(f.dialog, "IDC_ENTRY_BAR"), 28);
    gate().open.set();
    QVERIFY(waitUntil([&] { return !f.dialog.isBusy(); }));
  }

  // The time left at the pace so far, once a few seconds have gone and a
  // little of the work is done; nothing before, and nothing once all is done.
  void timeLeftIsShownOnceItMeansSomething_data() {
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<double>("share");
    QTest::addColumn<QString>("shown");
    QTest::newRow("too early") << qint64{2999} << 0.5 << QString();
    QTest::newRow("too little done") << qint64{60000} << 0.019 << QString();
    QTest::newRow("nothing done") << qint64{60000} << 0.0 << QString();
    QTest::newRow("not a share") << qint64{60000} << std::nan("") << QString();
    QTest::newRow("all done") << qint64{60000} << 1.0 << QString();
    QTest::newRow("first shown") << qint64{3000} << 0.02 << utf8("残り 2:27");
    QTest::newRow("half") << qint64{10000} << 0.5 << utf8("残り 0:10");
    QTest::newRow("rounded") << qint64{3000} << 0.3 << utf8("残り 0:07");
    QTest::newRow("hours") << qint64{4000000} << 0.5 << utf8("残り 1:06:40");
  }

  // After a pause: shown once the job began long enough ago, at the pace of
  // its time at work.
  void timeLeftGoesByTheTimeAtWork() {
    QCOMPARE(timeLeftText(3000, 100, 0.5), utf8("残り 0:00"));
    QCOMPARE(timeLeftText(5000, 2000, 0.5), utf8("残り 0:02"));
    QCOMPARE(timeLeftText(2999, 2999, 0.5), QString());
  }

  void timeLeftIsShownOnceItMeansSomething() {
    QFETCH(qint64, elapsedMs);
    QFETCH(double, share);
    QFETCH(QString, shown);
    QCOMPARE(timeLeftText(elapsedMs, share), shown);
  }

  // Time stood paused is no time at work: the estimate goes by the rest.
  void theWorkClockLeavesOutTheTimePaused() {
    WorkClock clock;
    QCOMPARE(clock.workedMs(), int64_t{0});
    clock.start();
    clock.pause();
    QTest::qSleep(300);
    QVERIFY2(clock.workedMs() < 100, qPrintable(QString::number(clock.workedMs())));
    clock.pause();  // a second pause changes nothing
    clock.resume();
    QTest::qSleep(200);
    QVERIFY(clock.workedMs() >= 200);
    QVERIFY2(clock.workedMs() < 300, qPrintable(QString::number(clock.workedMs())));
  }

  // A job held on an entry: after a few seconds the status line adds the
  // time left, growing while nothing moves.
  void aRunningJobShowsItsTimeLeftInTheStatusLine() {
    Fixture f;
    f.user.pick({q(f.archive("a.pak", {"x.txt", "@", "y.txt"}))});
    control<QPushButton>(&f.dialog, "IDC_CONVERT")->click();
    QVERIFY(waitUntil([] { return gate().reached.isSet(); }));
    QTRY_COMPARE(barValue(f.dialog, "IDC_FILE_BAR"), 33);
    QCOMPARE(labelText(f.dialog, "IDC_STATUS"), utf8("変換しています"));
    const QRegularExpression withTimeLeft(utf8("^変換しています  残り 0:(\\d\\d)$"));
    QVERIFY(waitUntil(
        [&] { return withTimeLeft.match(labelText(f.dialog, "IDC_STATUS")).hasMatch(); }, 5000));
    const int first = withTimeLeft.match(labelText(f.dialog, "IDC_STATUS")).captured(1).toInt();
    QVERIFY2(first >= 5 && first <= 8, qPrintable(labelText(f.dialog, "IDC_STATUS")));
    QVERIFY(waitUntil([&] {
      return withTimeLeft.match(labelText(f.dialog, "IDC_STATUS")).captured(1).toInt() > first;
    }));
    gate().open.set();
    QVERIFY(waitUntil([&] { return !f.dialog.isBusy(); }));
    QVERIFY(!labelText(f.dialog, "IDC_STATUS").contains(utf8("残り")));
  }

  void logThroughAJobKeepsTheNewestLines() {
    Fixture f;
    std::vector<std::string> entries;
    const int total = kMaxLogLines + 44;
    for (int i = 0; i < total; ++i) entries.push_back("!e" + std::to_string(i));
    const std::string archive = f.archive("a.pak", entries);
    f.user.pick({q(archive)});
    QVERIFY(convertAndWait(f.dialog));
    // The summary is the newest line; the oldest lines made room for it.
    const QStringList lines = logLines(f.dialog);
    QCOMPARE(lines.size(), kMaxLogLines);
    QCOMPARE(summaryLines(f.dialog), QStringList({lines.front()}));
    QCOMPARE(lines[1], utf8(kFakeEntryError) + "(" + q(archive) + "/e" +
                           QString::number(total - 1) + ")");
    QCOMPARE(lines.back(), utf8(kFakeEntryError) + "(" + q(archive) + "/e45)");
  }

  void pausePressedDuringAJobHoldsItBeforeItsNextFile() {
    Fixture f;
    const QString first = q(f.archive("a.pak", {"@"}));
    f.user.pick({first, q(f.archive("b.pak", {"one.txt"}))});
    control<QPushButton>(&f.dialog, "IDC_CONVERT")->click();
    QVERIFY(waitUntil([] { return gate().reached.isSet(); }));
    control<QPushButton>(&f.dialog, "IDC_PAUSE")->click();
    gate().open.set();
    QTest::qWait(300);
    QVERIFY(f.dialog.isBusy());
    QCOMPARE(pathShown(f.dialog, "IDC_SOURCE"), first);
    QCOMPARE(labelText(f.dialog, "IDC_FILE_COUNT"), QStringLiteral("1/2"));
    QVERIFY(files(f.output).isEmpty());

    control<QPushButton>(&f.dialog, "IDC_PAUSE")->click();
    QVERIFY(waitUntil([&] { return !f.dialog.isBusy(); }));
    QCOMPARE(files(f.output), QStringList({"b_pak/one.txt"}));
    QCOMPARE(labelText(f.dialog, "IDC_FILE_COUNT"), QStringLiteral("2/2"));
  }

  void abortWhilePausedTakesEffectOnlyAfterResume() {
    Fixture f;
    f.user.pick({q(f.archive("a.pak", {"@", "one.txt"})), q(f.archive("b.pak", {"two.txt"}))});
    control<QPushButton>(&f.dialog, "IDC_CONVERT")->click();
    QVERIFY(waitUntil([] { return gate().reached.isSet(); }));
    control<QPushButton>(&f.dialog, "IDC_PAUSE")->click();
    control<QPushButton>(&f.dialog, "IDC_ABORT")->click();
    gate().open.set();
    QTest::qWait(300);
    QVERIFY(f.dialog.isBusy());
    QVERIFY(logLines(f.dialog).isEmpty());

    control<QPushButton>(&f.dialog, "IDC_PAUSE")->click();
    QVERIFY(waitUntil([&] { return !f.dialog.isBusy(); }));
    QCOMPARE(logLinesWithoutSummary(f.dialog), QStringList({utf8(kAborted)}));
    QCOMPARE(labelText(f.dialog, "IDC_FILE_COUNT"), QStringLiteral("0/2"));
    QVERIFY(files(f.output).isEmpty());
  }

  void closingWhilePausedResumesAbortsAndClosesOnceTheJobHasEnded() {
    Fixture f;
    f.dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.dialog));
    f.user.pick({q(f.archive("a.pak", {"@"})), q(f.archive("b.pak", {"two.txt"})),
                 q(f.archive("c.pak", {"three.txt"}))});
    control<QPushButton>(&f.dialog, "IDC_CONVERT")->click();
    QVERIFY(waitUntil([] { return gate().reached.isSet(); }));
    control<QPushButton>(&f.dialog, "IDC_PAUSE")->click();
    gate().open.set();
    QTest::qWait(50);

    // close returns at once: the window stays until the job has ended.
    QVERIFY(!f.dialog.close());
    QVERIFY(f.dialog.isVisible());
    QVERIFY(waitUntil([&] { return !f.dialog.isVisible(); }, 5000));
    QVERIFY(!f.dialog.isBusy());
    QVERIFY(!control<QPushButton>(&f.dialog, "IDC_PAUSE")->isChecked());
    QCOMPARE(logLinesWithoutSummary(f.dialog).value(0), utf8(kAborted));
    // Abort arrives right after the resume: at most the first file ran.
    const QString counter = labelText(f.dialog, "IDC_FILE_COUNT");
    QVERIFY2(counter == "0/3" || counter == "1/3", qPrintable(counter));
  }

  void closingWhileTheWorkerIsBusyKeepsTheDialogThreadRunning() {
    Fixture f;
    f.dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.dialog));
    f.user.pick({q(f.archive("a.pak", {"@", "late.txt"})), q(f.archive("b.pak", {"never.txt"}))});
    control<QPushButton>(&f.dialog, "IDC_CONVERT")->click();
    QVERIFY(waitUntil([] { return gate().reached.isSet(); }));

    // The worker is held inside the archive. Closing must not wait for it:
    // the dialog thread keeps serving its event loop, and only the dialog
    // thread can open the gate.
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    QVERIFY(!f.dialog.close());
    QTest::qWait(300);
    QVERIFY(f.dialog.isVisible());
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
    gate().open.set();

    QVERIFY(waitUntil([&] { return !f.dialog.isVisible(); }, 5000));
    QCOMPARE(gate().timeouts.load(), 0);
    // The archive's walk stopped at its next entry, the job before b.pak.
    QCOMPARE(logLinesWithoutSummary(f.dialog), QStringList({utf8(kAborted)}));
    QVERIFY(files(f.output).isEmpty());
  }

  void realArchiveIsConvertedWithTheFormatChosenInTheDialog() {
    ScriptedUser user;
    TempDir input, output;
    MainDialog dialog;
    dialog.setOutputDirectoryForTesting(q(output.path()));
    const auto picture = [](uint32_t bits) {
      return buildGrp(samplePicture(6, 5, bits), {.storage = GrpStorage::unpacked});
    };
    const auto inner =
        buildPak({{"voice.txt", bytes("v")}, {"face.grp", picture(8)}}, {.version = 4});
    const std::string archive = input.native("data.pak");
    miroha::testing::writeFile(archive, buildPak({{"readme.txt", bytes("hello")},
                                                  {"bg/title.grp", picture(24)},
                                                  {"inner.pak", inner}},
                                                 {.scrambleKey = 0x37}));
    const std::string plain = input.native("plain.bin");
    miroha::testing::writeFile(plain, std::string("neither archive nor picture"));
    control<QRadioButton>(&dialog, "IDC_ALL_PNG")->click();
    user.pick({q(archive), q(plain)});

    QVERIFY(convertAndWait(dialog));

    QCOMPARE(files(output), QStringList({"data_pak/bg/title.png", "data_pak/inner_pak/face.png",
                                         "data_pak/inner_pak/voice.txt", "data_pak/readme.txt"}));
    QCOMPARE(miroha::testing::readFile(output.native("data_pak/readme.txt")), bytes("hello"));
    QCOMPARE(logLinesWithoutSummary(dialog), QStringList({utf8(kUnsupported) + "(" + q(plain) + ")"}));
    QCOMPARE(labelText(dialog, "IDC_WRITTEN_COUNT"), QStringLiteral("4"));
    QCOMPARE(labelText(dialog, "IDC_FILE_COUNT"), QStringLiteral("2/2"));
    QCOMPARE(barValue(dialog, "IDC_ENTRY_BAR"), 100);
    QCOMPARE(pathShown(dialog, "IDC_SOURCE"), q(plain));
    QVERIFY(pathShown(dialog, "IDC_DESTINATION").startsWith(q(output.native("data_pak/"))));
  }

  // Rows: what is dragged, "local:NAME" for a stand-in archive below the
  // input directory, anything else as a URL; and the output expected.
  void droppedLocalFilesAreConvertedWithTheCurrentSettings_data() {
    QTest::addColumn<QStringList>("dragged");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("one file") << QStringList{"local:a.pak"} << QStringList{"a_pak/settings.png"};
    QTest::newRow("several files from two folders")
        << QStringList{"local:a.pak", "local:sub/b.pak", "local:c.pak"}
        << QStringList{"a_pak/settings.png", "b_pak/settings.png", "c_pak/settings.png"};
    QTest::newRow("URLs that are not local files are left out")
        << QStringList{"https://example.org/x.pak", "local:a.pak", "file://elsewhere/tmp/y.pak",
                       "sftp://host/z.pak", "local:b.pak"}
        << QStringList{"a_pak/settings.png", "b_pak/settings.png"};
  }

  void droppedLocalFilesAreConvertedWithTheCurrentSettings() {
    QFETCH(QStringList, dragged);
    QFETCH(QStringList, expected);
    Fixture f;
    QDir().mkpath(q(f.input.native("sub")));
    QList<QUrl> urls;
    int local = 0;
    for (const QString& item : dragged) {
      if (!item.startsWith("local:")) {
        urls.append(QUrl(item));
        continue;
      }
      urls.append(QUrl::fromLocalFile(q(f.archive(item.mid(6).toStdString(), {"?settings.bmp"}))));
      ++local;
    }
    chooseSettings(f.dialog);

    const DropOutcome outcome = dragAndDrop(f.dialog, urls);
    QVERIFY(outcome.entered);
    QVERIFY(outcome.dropped);
    // A copy even when a move was asked for: a file manager deletes what it
    // sees moved.
    QCOMPARE(outcome.proposed, Qt::MoveAction);
    QCOMPARE(outcome.action, Qt::CopyAction);
    QVERIFY(waitUntil([&] { return !f.dialog.isBusy(); }));

    QCOMPARE(files(f.output), expected);
    for (const QString& file : expected)
      QVERIFY2(holdsFakeBitmapAsPng(f.output.native(file.toStdString()), kChosenLevel),
               qPrintable(file));
    QCOMPARE(labelText(f.dialog, "IDC_FILE_COUNT"), QStringLiteral("%1/%1").arg(local));
    QVERIFY(logLinesWithoutSummary(f.dialog).isEmpty());
    QCOMPARE(f.user.pickerCalls, 0);
  }

  void dragsWithoutLocalFilesOnlyToMoveOrDuringAJobAreRefused() {
    Fixture f;
    const QUrl archive = QUrl::fromLocalFile(q(f.archive("a.pak", {"one.txt"})));

    for (const QList<QUrl>& urls : {QList<QUrl>{}, QList<QUrl>{QUrl("https://example.org/a.pak")},
                                    QList<QUrl>{QUrl("file://elsewhere/tmp/a.pak")}}) {
      const DropOutcome outcome = dragAndDrop(f.dialog, urls);
      QVERIFY(!outcome.entered);
      QVERIFY(!outcome.dropped);
    }
    const DropOutcome moveOnly = dragAndDrop(f.dialog, {archive}, Qt::MoveAction);
    QVERIFY(!moveOnly.entered);
    QVERIFY(!moveOnly.dropped);
    QVERIFY(!f.dialog.isBusy());
    QVERIFY(files(f.output).isEmpty());

    // While a job runs, nothing else starts.
    f.user.pick({q(f.archive("held.pak", {"@", "late.txt"}))});
    control<QPushButton>(&f.dialog, "IDC_CONVERT")->click();
    QVERIFY(waitUntil([] { return gate().reached.isSet(); }));
    const DropOutcome duringJob = dragAndDrop(f.dialog, {archive});
    QVERIFY(!duringJob.entered);
    QVERIFY(!duringJob.dropped);
    gate().open.set();
    QVERIFY(waitUntil([&] { return !f.dialog.isBusy(); }));
    QCOMPARE(files(f.output), QStringList({"held_pak/late.txt"}));
  }

  void convertFilesTakesPathsRelativeToTheCurrentDirectory() {
    Fixture f;
    f.archive("a.pak", {"?settings.bmp"});
    const QString saved = QDir::currentPath();
    QVERIFY(QDir::setCurrent(q(f.input.path())));
    chooseSettings(f.dialog);
    f.dialog.convertFiles({"a.pak"});
    QDir::setCurrent(saved);
    QVERIFY(waitUntil([&] { return !f.dialog.isBusy(); }));
    QVERIFY(holdsFakeBitmapAsPng(f.output.native("a_pak/settings.png"), kChosenLevel));
    QCOMPARE(pathShown(f.dialog, "IDC_SOURCE"), q(f.input.native("a.pak")));
  }

  // The real program, copied into a directory of its own because it writes
  // beside itself, converts the files it is given with the default settings.
  void filesNamedOnTheCommandLineAreConvertedAtStart() {
    TempDir work;
    const QString program = q(work.native("miroha-gui"));
    QVERIFY(QFile::copy(q(miroha::testing::programPath("miroha-gui")), program));
    const auto picture = buildGrp(samplePicture(6, 5, 24), {.storage = GrpStorage::unpacked});
    QDir().mkpath(q(work.native("in")));
    miroha::testing::writeFile(work.native("in/data.pak"),
                               buildPak({{"readme.txt", bytes("hello")}, {"title.grp", picture}}));
    miroha::testing::writeFile(work.native("in/pic.grp"), picture);
    const QStringList expected = {"convert/pic.bmp", "data_pak/readme.txt", "data_pak/title.bmp"};

    // The dialog stays open after the job: once everything is there it gets
    // the Ctrl+C a user would give it (or after 20 s, to fail).
    QElapsedTimer clock;
    clock.start();
    const auto result = miroha::testing::runProcess(
        program.toStdString(), {"data.pak", work.native("in/pic.grp")}, work.native("in"), [&] {
          for (const QString& file : expected)
            if (!QFileInfo::exists(q(work.native(file.toStdString()))))
              return clock.elapsed() > 20000;
          return true;
        });
    QStringList written = files(q(work.path()));
    written.removeAll("miroha-gui");
    written.removeAll("in/data.pak");
    written.removeAll("in/pic.grp");
    QCOMPARE(written, expected);
    QCOMPARE(miroha::testing::readFile(work.native("data_pak/readme.txt")), bytes("hello"));
    QCOMPARE(result.exitStatus, 128 + SIGINT);
  }

  // The window the program opens at start, as a display server lists it:
  // --browse opens the browser, with files or without (empty, to open them
  // in); without --browse the dialog.
  void theProgramOpensTheWindowItsOptionsAskFor_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("title");
    QTest::newRow("--browse, no files")
        << QStringLiteral("--browse") << QStringLiteral("Miroha archive browser");
    QTest::newRow("no option, no files") << QString() << QStringLiteral("Miroha Converter");
  }

  void theProgramOpensTheWindowItsOptionsAskFor() {
    QFETCH(QString, option);
    QFETCH(QString, title);
    if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty()) {
      QSKIP("xvfb-run and xwininfo are needed: run scripts/setup.sh");
    }
    TempDir home;
    // The program on a display of its own; the windows listed once one
    // with a title is up, then the program ended.
    const std::string script =
        "HOME=\"$2\" XDG_CONFIG_HOME=\"$2\" QT_QPA_PLATFORM=xcb \"$0\" $1 & pid=$!; "
        "for i in $(seq 100); do xwininfo -root -tree | grep -q 'Miroha' && break; sleep 0.1; "
        "done; "
        "xwininfo -root -tree; kill $pid; wait $pid";
    const auto result = miroha::testing::runProcess(
        "xvfb-run",
        {"-a", "sh", "-c", script, miroha::testing::programPath("miroha-gui"), option.toStdString(),
         home.path()},
        {}, {}, {{"LC_ALL", "en_US.UTF-8"}, {"LANGUAGE", ""}});
    const QString windows = q(result.out);
    QVERIFY2(windows.contains(QStringLiteral("\"") + title + QStringLiteral("\"")),
             qPrintable(windows + q(result.err)));
  }

  void versionOptionNamesTheProgramEvenWithoutADisplay() {
    EnvironmentOverride environment;
    environment.unset("QT_QPA_PLATFORM");
    environment.unset("DISPLAY");
    environment.unset("WAYLAND_DISPLAY");
    const auto result =
        miroha::testing::runProcess(miroha::testing::programPath("miroha-gui"), {"--version"});
    QCOMPARE(result.exitStatus, 0);
    QCOMPARE(q(result.out), QStringLiteral("miroha-gui 0.1.0\n"));
  }

  // The help spoke English only; it speaks the user's language, without a
  // display too.
  void helpOptionSpeaksTheUsersLanguageEvenWithoutADisplay_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("help");
    QTest::newRow("Japanese") << "ja_JP.UTF-8"
                              << QString::fromUtf8(
                                     "ゲームのPAKアーカイブとGRP画像を普通のファイルに変換します。")
                              << QString::fromUtf8("このヘルプを表示します。");
    QTest::newRow("C") << "C"
                       << "Converts the game's PAK archives and GRP pictures into ordinary files."
                       << "Shows this help.";
  }

  void helpOptionSpeaksTheUsersLanguageEvenWithoutADisplay() {
    QFETCH(QString, locale);
    QFETCH(QString, description);
    QFETCH(QString, help);
    EnvironmentOverride environment;
    environment.unset("QT_QPA_PLATFORM");
    environment.unset("DISPLAY");
    environment.unset("WAYLAND_DISPLAY");
    const auto result =
        miroha::testing::runProcess(miroha::testing::programPath("miroha-gui"), {"--help"}, {}, {},
                                    {{"LC_ALL", locale.toStdString()}, {"LANGUAGE", ""}});
    QCOMPARE(result.exitStatus, 0);
    const QString out = q(result.out);
    QVERIFY2(out.contains(description), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("-h, --help, -?  ") + help), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("--browse")), qPrintable(out));
  }

  void writableCheckFollowsTheDirectoryMode_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("writable");
    QTest::newRow("open to all") << 0777 << true;
    QTest::newRow("read and search only") << 0555 << false;
    QTest::newRow("write without search") << 0666 << false;
    QTest::newRow("missing") << -1 << false;
  }

  void writableCheckFollowsTheDirectoryMode() {
    QFETCH(int, mode);
    QFETCH(bool, writable);
    TempDir root;
    QVERIFY(chmod(root.path().c_str(), 0755) == 0);  // nobody may reach what is inside
    const std::string directory = root.native("dir");
    if (mode >= 0) {
      QVERIFY(mkdir(directory.c_str(), 0700) == 0);
      QVERIFY(chmod(directory.c_str(), static_cast<mode_t>(mode)) == 0);
    }
    const WritableCheck asUser = unprivilegedWritableCheck();
    const bool answer = asUser ? asUser(q(directory)) : isWritableDirectory(directory.c_str());
    if (mode >= 0) chmod(directory.c_str(), 0700);
    QCOMPARE(answer, writable);
  }

  // Where a program in each kind of place writes, through the real window:
  // its own build folder, an installed prefix it could write into as root
  // (an installed program must not: what it leaves beside itself outlives
  // the package), and a directory of another user's. Rows: where the
  // program is ("build": not installed and writable; "installed": the
  // configured prefix's bin, writable; "other user": asked as nobody of a
  // directory nobody may not write into), the user directories file (none
  // when null), whether XDG_STATE_HOME is set, and where output and log are
  // expected, relative to the root.
  void outputLocationFollowsWhereTheProgramIs_data() {
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("userDirs");
    QTest::addColumn<bool>("stateHomeSet");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("log");
    const QString documents =
        utf8("XDG_DESKTOP_DIR=\"$HOME/デスクトップ\"\nXDG_DOCUMENTS_DIR=\"$HOME/書類\"\n");
    QTest::newRow("build folder") << "build" << documents << true << "prefix/bin"
                                  << "prefix/bin/miroha-gui_log.txt";
    QTest::newRow("installed prefix, run as root")
        << "installed" << documents << true << utf8("home/書類/miroha")
        << "state/miroha/miroha-gui_log.txt";
    QTest::newRow("another user's directory, documents folder and state home")
        << "other user" << documents << true << utf8("home/書類/miroha")
        << "state/miroha/miroha-gui_log.txt";
    QTest::newRow("another user's directory, no documents folder, default state home")
        << "other user" << QString() << false << "home/miroha"
        << "home/.local/state/miroha/miroha-gui_log.txt";
  }

  void outputLocationFollowsWhereTheProgramIs() {
    QFETCH(QString, place);
    QFETCH(QString, userDirs);
    QFETCH(bool, stateHomeSet);
    QFETCH(QString, output);
    QFETCH(QString, log);
    TempDir root;
    QVERIFY(chmod(root.path().c_str(), 0755) == 0);
    const QString base = q(root.path()) + "/";
    for (const char* directory : {"home", "config", "prefix/bin"})
      QVERIFY(QDir().mkpath(base + directory));
    if (!userDirs.isNull()) {
      QFile file(base + "config/user-dirs.dirs");
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(userDirs.toUtf8());
    }
    const std::string bin = root.path() + "/prefix/bin";
    QVERIFY(chmod(bin.c_str(), place == "other user" ? 0555 : 0755) == 0);
    EnvironmentOverride environment;
    environment.set("HOME", base + "home");
    environment.set("XDG_CONFIG_HOME", base + "config");
    if (stateHomeSet) {
      environment.set("XDG_STATE_HOME", base + "state");
    } else {
      environment.unset("XDG_STATE_HOME");
    }

    gate().reset();
    ScriptedUser user;
    TempDir input;
    MainDialog dialog;
    dialog.setFormatsForTesting(fakeFormats());
    dialog.setExecutablePathForTesting(base + "prefix/bin/miroha-gui");
    if (place == "installed") dialog.setInstallBinDirectoryForTesting(base + "prefix/bin");
    if (place == "other user") dialog.setWritableCheckForTesting(unprivilegedWritableCheck());
    // The field shows where the output will go before anything is converted.
    QCOMPARE(control<QLineEdit>(&dialog, "IDC_OUTPUT_FOLDER")->text(), base + output);
    const std::string archive = input.native("a.pak");
    writeFakeArchive(archive, {"one.txt", "!broken"});
    user.pick({q(archive)});
    QVERIFY(convertAndWait(dialog));

    QCOMPARE(files(base + output), QStringList({"a_pak/one.txt"}));
    const bool beside = place == "build";
    if (!beside) QVERIFY(files(base + "prefix").isEmpty());
    const QString outputLine = utf8(kOutputWentTo) + base + output;
    const QString entryLine = utf8(kFakeEntryError) + "(" + q(archive) + "/broken)";
    const QStringList expected =
        beside ? QStringList({entryLine}) : QStringList({outputLine, entryLine});
    QCOMPARE(logLinesWithoutSummary(dialog), expected);

    control<QPushButton>(&dialog, "IDC_SAVE_LOG")->click();
    chmod(bin.c_str(), 0755);
    QVERIFY(user.errors.empty());
    QString saved;
    for (const QString& line : logLines(dialog)) saved += line + "\r\n";
    if (!beside) {
      // The line naming the file came after it was written.
      QCOMPARE(logLines(dialog).value(0), utf8(kLogSavedTo) + base + log);
      saved = saved.mid(saved.indexOf("\r\n") + 2);
      struct stat status {};
      QVERIFY(stat(QFileInfo(base + log).path().toUtf8().constData(), &status) == 0);
      QCOMPARE(status.st_mode & 0777, 0700u);
    }
    QCOMPARE(fileText(base + log), saved);
  }

  void withoutTheTestOverrideOutputGoesBelowTheExecutableDirectory() {
    ScriptedUser user;
    TempDir input;
    MainDialog dialog;
    dialog.setFormatsForTesting(fakeFormats());
    const std::string stem = "default-output-" + std::to_string(QCoreApplication::applicationPid());
    const std::string archive = input.native(stem + ".pak");
    writeFakeArchive(archive, {"one.txt"});
    const QString expected = QCoreApplication::applicationDirPath() + "/" + q(stem) + "_pak";
    QDir(expected).removeRecursively();
    user.pick({q(archive)});
    QVERIFY(convertAndWait(dialog));
    const bool written = QFileInfo::exists(expected + "/one.txt");
    QDir(expected).removeRecursively();
    QVERIFY(written);
  }
};

QTEST_MAIN(ConversionTest)
#include "conversion_test.moc"
