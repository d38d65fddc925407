// The dialog tried as a new user would: every input is tried and each one
// that fails is named with its reason, a second conversion can skip what is
// there, every job ends with a summary, closing during a job asks, Escape
// stops a job, the settings survive a restart, and the window shows what the
// job is doing (paused, the overall bar), can be resized, and offers the
// output folder when the job is done.
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <deque>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/output_options.h"
#include "i18n/localization.h"
#include "platform/encoding.h"
#include "support/file_access.h"
#include "support/grp_builder.h"
#include "support/pak_builder.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "ui/dialog_progress.h"
#include "ui/elided_path_label.h"
#include "ui/main_dialog.h"
#include "ui/progress_gatherer.h"
#include "ui_fixtures.h"

using namespace miroha;
using namespace miroha::ui;
using namespace miroha::ui::testing;
using miroha::testing::TempDir;

namespace {

// A gatherer whose lines are the records' texts.
class TextGatherer : public ProgressGatherer {
 public:
  TextGatherer(platform::ManualResetEvent* abort, platform::ManualResetEvent* run,
               PauseEnds ends = PauseEnds::onResume)
      : ProgressGatherer(abort, run, ends) {}

 protected:
  Line lineOf(const LogRecord& record) override {
    return Line{QString::fromStdString(platform::toNative(record.text)), QString()};
  }
};

// A record of a text without identifier; the text outlives the call.
LogRecord textRecord(const std::string& text) {
  static std::deque<std::string> kept;
  kept.push_back(text);
  return LogRecord{MessageId::none, nullptr, MessageId::none, nullptr, 0, kept.back().c_str(),
                   nullptr, 0};
}

std::string cp932(const char* utf8Text) { return platform::toInternal(utf8Text); }

}  // namespace

namespace {

QString utf8(const char* text) { return QString::fromUtf8(text); }
QString q(const std::string& text) { return QString::fromStdString(text); }
std::vector<uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

const char kOpenFailed[] = "ファイルが開けませんでした(抽出スレッド最上位)";
const char kAborted[] = "ユーザによる中断が発生しました";

QStringList files(const std::string& root) {
  QStringList found;
  for (const std::string& file : miroha::testing::listFiles(root)) found.append(q(file));
  return found;
}

QString fileText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : "<missing>";
}

QString logFile() { return QCoreApplication::applicationFilePath() + "_log.txt"; }

// A summary line without its time, which no test can know: everything up to
// the last "、" (", " in English).
QString withoutTime(const QString& summary) {
  return summary.left(summary.lastIndexOf(utf8("、")));
}

// The summary of a job in the Japanese original, without its time.
QString expectedSummary(bool stopped, int done, int total, int entries, int written, int renamed,
                        int skipped, int errors) {
  return utf8(stopped ? "中止" : "完了") +
         utf8(": ファイル %1/%2 個、エントリ %3 個、書き出し %4 個(別名 %5 個、飛ばした %6 "
              "個)、エラー %7 件")
             .arg(done)
             .arg(total)
             .arg(entries)
             .arg(written)
             .arg(renamed)
             .arg(skipped)
             .arg(errors);
}

bool enabled(MainDialog& dialog, const char* name) {
  return control<QWidget>(&dialog, name)->isEnabled();
}

using Fixture = DialogFixture;

}  // namespace

class BehaviourTest : public QObject {
  Q_OBJECT

  std::optional<ScratchSettings> settings_;

 private slots:
  void initTestCase() { QVERIFY(useLocale("ja_JP.UTF-8")); }
  void init() { settings_.emplace(); }
  void cleanup() {
    settings_.reset();
    QFile::remove(logFile());
  }

  // The dialog stopped at the first file it could not open, without saying
  // which or why, and converted nothing after it.
  void everyInputIsTriedAndEachOneThatCannotBeOpenedIsNamedWithItsReason() {
    Fixture f(false);
    const std::string missing = f.input.native("missing.pak");
    const std::string locked = f.input.native("locked.pak");
    miroha::testing::writeFile(locked, buildPakForTest());
    QVERIFY(chmod(locked.c_str(), 0) == 0);
    const std::string good = f.input.native("good.pak");
    miroha::testing::writeFile(good, buildPakForTest());
    f.user.pick({q(missing), q(locked), q(good)});
    {
      // The job's thread starts while root's override is given up, as a
      // user's job would meet the mode.
      miroha::testing::WithoutFileAccessOverride asUser;
      QVERIFY(convertAndWait(f.dialog));
    }
    chmod(locked.c_str(), 0600);

    const auto line = [](const std::string& path, int error) {
      return utf8(kOpenFailed) + "(" + q(path) + "): " + q(i18n::systemReason(error));
    };
    QCOMPARE(logLinesWithoutSummary(f.dialog),
             QStringList({line(locked, EACCES), line(missing, ENOENT)}));
    QCOMPARE(files(f.output.path()), QStringList({"good_pak/a.txt", "good_pak/b.txt"}));
    QCOMPARE(control<QLabel>(&f.dialog, "IDC_FILE_COUNT")->text(), QStringLiteral("3/3"));
    QCOMPARE(control<QProgressBar>(&f.dialog, "IDC_FILE_BAR")->value(), 100);
    // The two that could not be opened count as done, and the line says so.
    QCOMPARE(
        withoutTime(summaryLines(f.dialog).value(0)),
        expectedSummary(false, 3, 3, 2, 2, 0, 0, 2)
            .replace(utf8("ファイル 3/3 個"), utf8("ファイル 3/3 個(2 個は開けませんでした)")));
  }

  // A file no format takes got only "unsupported file"; the command line
  // says why the format it most likely is refused it, and so does the log.
  void aFileNoFormatTakesIsLoggedWithWhyItsLikelyFormatRefusedIt() {
    Fixture f(false);
    const std::string cut = f.input.native("cut.pak");
    std::vector<uint8_t> bytes = buildPakForTest();
    bytes.resize(72);  // the header alone: the index and data are cut off
    miroha::testing::writeFile(cut, bytes);
    f.user.pick({q(cut)});
    QVERIFY(convertAndWait(f.dialog));
    QCOMPARE(
        logLinesWithoutSummary(f.dialog),
        QStringList({utf8("対応していないファイルです(") + q(cut) +
                     utf8("): 署名からはPAKバージョン5のアーカイブですが、インデックスかデータ"
                          "の位置がファイルの終わりより後ろです (ファイルが途中で切れています)")}));
  }

  // A second conversion made "_name" copies of everything, silently. Now the
  // summary says so, and "skip" writes nothing new and says that.
  void aSecondConversionSaysWhatWentUnderAnotherNameAndSkipWritesNothingNew() {
    Fixture f(false);
    const std::string archive = f.input.native("data.pak");
    miroha::testing::writeFile(archive, buildPakForTest());
    f.user.pick({q(archive)});
    QVERIFY(control<QRadioButton>(&f.dialog, "IDC_KEEP_BOTH")->isChecked());

    QVERIFY(convertAndWait(f.dialog));
    QCOMPARE(withoutTime(summaryLines(f.dialog).value(0)),
             expectedSummary(false, 1, 1, 2, 2, 0, 0, 0));
    QVERIFY(convertAndWait(f.dialog));
    QCOMPARE(withoutTime(summaryLines(f.dialog).value(0)),
             expectedSummary(false, 1, 1, 2, 2, 2, 0, 0));
    const QStringList both = {"data_pak/_a.txt", "data_pak/_b.txt", "data_pak/a.txt",
                              "data_pak/b.txt"};
    QCOMPARE(files(f.output.path()), both);

    control<QRadioButton>(&f.dialog, "IDC_SKIP_EXISTING")->click();
    QCOMPARE(f.dialog.chosenOutputMode(), OutputMode::skipExisting);
    QVERIFY(convertAndWait(f.dialog));
    QCOMPARE(files(f.output.path()), both);
    QCOMPARE(withoutTime(summaryLines(f.dialog).value(0)),
             expectedSummary(false, 1, 1, 2, 0, 0, 2, 0));
    QVERIFY(logLinesWithoutSummary(f.dialog).isEmpty());
  }

  void textEntriesAreWrittenAsUtf8WhenTheBoxIsTicked_data() {
    QTest::addColumn<bool>("ticked");
    QTest::newRow("as stored") << false;
    QTest::newRow("as UTF-8") << true;
  }

  void textEntriesAreWrittenAsUtf8WhenTheBoxIsTicked() {
    QFETCH(bool, ticked);
    Fixture f(false);
    const std::string cp932 = platform::toInternal("台詞: こんにちは\r\n");
    const std::string archive = f.input.native("script.pak");
    miroha::testing::writeFile(
        archive, miroha::testing::buildPak({{"scene.txt", bytes(cp932)}, {"raw.bin", bytes(cp932)}}));
    if (ticked) control<QCheckBox>(&f.dialog, "IDC_TEXT_UTF8")->click();
    f.user.pick({q(archive)});
    QVERIFY(convertAndWait(f.dialog));
    QCOMPARE(miroha::testing::readFile(f.output.native("script_pak/scene.txt")),
             bytes(ticked ? std::string("台詞: こんにちは\r\n") : cp932));
    // Only text entries: the same bytes under another extension stay as stored.
    QCOMPARE(miroha::testing::readFile(f.output.native("script_pak/raw.bin")), bytes(cp932));
  }

  void theSummaryCountsFilesEntriesWrittenRenamedSkippedErrorsAndTime() {
    Fixture f;
    // Two entries of one name (the second is renamed), one whose name an
    // earlier file holds (renamed too), one that fails; a file no format
    // takes, and one that is missing.
    const std::string archive = f.archive("a.pak", {"one.txt", "one.txt", "!broken", "two.txt"});
    QVERIFY(QDir().mkpath(q(f.output.native("a_pak"))));
    miroha::testing::writeFile(f.output.native("a_pak/two.txt"), std::string("earlier"));
    const std::string plain = f.input.native("plain.txt");
    miroha::testing::writeFile(plain, std::string("plain"));
    f.user.pick({q(archive), q(plain), q(f.input.native("missing.pak"))});
    QVERIFY(convertAndWait(f.dialog));

    QCOMPARE(files(f.output.path()),
             QStringList({"a_pak/_one.txt", "a_pak/_two.txt", "a_pak/one.txt", "a_pak/two.txt"}));
    const QString summary = summaryLines(f.dialog).value(0);
    QCOMPARE(withoutTime(summary), expectedSummary(false, 3, 3, 4, 3, 2, 0, 3)
                                       .replace(utf8("ファイル 3/3 個"),
                                                utf8("ファイル 3/3 個(1 個は開けませんでした)")));
    QVERIFY2(QRegularExpression(utf8("、[0-9]+\\.[0-9] 秒$")).match(summary).hasMatch(),
             qPrintable(summary));
    QCOMPARE(logLines(f.dialog).value(0), summary);  // the newest line
  }

  void closingDuringAJobAsksAndTheAnswerIsObeyed_data() {
    QTest::addColumn<bool>("stop");
    QTest::newRow("stop and close") << true;
    QTest::newRow("go on") << false;
  }

  void closingDuringAJobAsksAndTheAnswerIsObeyed() {
    QFETCH(bool, stop);
    Fixture f;
    f.dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.dialog));
    f.user.stopOnClose = stop;
    f.user.pick({q(f.archive("a.pak", {"one.txt", "@", "two.txt"})),
                 q(f.archive("b.pak", {"three.txt"}))});
    control<QPushButton>(&f.dialog, "IDC_CONVERT")->click();
    QVERIFY(waitUntil([] { return gate().reached.isSet(); }));

    QVERIFY(!f.dialog.close());
    QCOMPARE(f.user.closeQuestions, 1);
    // The window's answer (resume, abort, close again) arrives through its
    // event loop before the job goes on.
    QTest::qWait(100);
    gate().open.set();
    if (stop) {
      // Stopped at the next entry, the window closes once the job has ended,
      // and what the job said is saved.
      QVERIFY(waitUntil([&] { return !f.dialog.isVisible(); }, 5000));
      QCOMPARE(f.user.closeQuestions, 1);
      QCOMPARE(files(f.output.path()), QStringList({"a_pak/one.txt"}));
      const QStringList lines = logLines(f.dialog);
      QCOMPARE(lines.size(), 2);
      QCOMPARE(withoutTime(lines[0]), expectedSummary(true, 1, 2, 3, 1, 0, 0, 0));
      QCOMPARE(lines[1], utf8(kAborted));
      QCOMPARE(fileText(logFile()), lines.join("\r\n") + "\r\n");
    } else {
      // The job goes on to its end and the window stays.
      QVERIFY(waitUntil([&] { return !f.dialog.isBusy(); }));
      QVERIFY(f.dialog.isVisible());
      QCOMPARE(files(f.output.path()),
               QStringList({"a_pak/one.txt", "a_pak/two.txt", "b_pak/three.txt"}));
      QCOMPARE(withoutTime(summaryLines(f.dialog).value(0)),
               expectedSummary(false, 2, 2, 4, 3, 0, 0, 0));
      QVERIFY(!QFile::exists(logFile()));
      // Idle, the window closes without a question.
      QVERIFY(f.dialog.close());
      QCOMPARE(f.user.closeQuestions, 1);
    }
  }

  void escapeStopsARunningJobAndNeverClosesTheWindow() {
    Fixture f;
    f.dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.dialog));
    f.user.pick({q(f.archive("a.pak", {"one.txt", "@", "two.txt"})),
                 q(f.archive("b.pak", {"three.txt"}))});
    control<QPushButton>(&f.dialog, "IDC_CONVERT")->click();
    QVERIFY(waitUntil([] { return gate().reached.isSet(); }));
    QTest::keyClick(&f.dialog, Qt::Key_Escape);
    gate().open.set();
    QVERIFY(waitUntil([&] { return !f.dialog.isBusy(); }));
    QVERIFY(f.dialog.isVisible());
    QCOMPARE(f.user.closeQuestions, 0);
    QCOMPARE(files(f.output.path()), QStringList({"a_pak/one.txt"}));
    QCOMPARE(logLinesWithoutSummary(f.dialog), QStringList({utf8(kAborted)}));
    QCOMPARE(withoutTime(summaryLines(f.dialog).value(0)),
             expectedSummary(true, 1, 2, 3, 1, 0, 0, 0));
    // Idle, Escape does nothing at all.
    QTest::keyClick(&f.dialog, Qt::Key_Escape);
    QVERIFY(f.dialog.isVisible());
  }

  void settingsSurviveARestartOfTheWindow() {
    ScriptedUser user;
    TempDir chosen, input;
    {
      MainDialog dialog;
      control<QRadioButton>(&dialog, "IDC_ALL_PNG")->click();
      control<QComboBox>(&dialog, "IDC_LEVEL")->setCurrentIndex(3);
      control<QRadioButton>(&dialog, "IDC_SKIP_EXISTING")->click();
      control<QCheckBox>(&dialog, "IDC_TEXT_UTF8")->click();
      user.folder = q(chosen.path());
      control<QPushButton>(&dialog, "IDC_CHANGE_FOLDER")->click();
      QCOMPARE(control<QLineEdit>(&dialog, "IDC_OUTPUT_FOLDER")->text(), q(chosen.path()));
      dialog.show();
      dialog.resize(dialog.minimumSize() + QSize(120, 60));
      dialog.close();
    }
    MainDialog dialog;
    QVERIFY(control<QRadioButton>(&dialog, "IDC_ALL_PNG")->isChecked());
    QCOMPARE(control<QComboBox>(&dialog, "IDC_LEVEL")->currentIndex(), 3);
    QVERIFY(control<QRadioButton>(&dialog, "IDC_SKIP_EXISTING")->isChecked());
    QVERIFY(control<QCheckBox>(&dialog, "IDC_TEXT_UTF8")->isChecked());
    QCOMPARE(control<QLineEdit>(&dialog, "IDC_OUTPUT_FOLDER")->text(), q(chosen.path()));
    QCOMPARE(dialog.size(), dialog.minimumSize() + QSize(120, 60));
    QVERIFY(dialog.chosenOutputOptions().text.asUtf8);
    QCOMPARE(dialog.chosenOutputOptions().compressionLevel, 3);
    QCOMPARE(dialog.chosenOutputMode(), OutputMode::skipExisting);

    // The chosen folder takes the output, and the log says so.
    dialog.setFormatsForTesting(fakeFormats());
    writeFakeArchive(input.native("a.pak"), {"one.txt"});
    user.pick({q(input.native("a.pak"))});
    QVERIFY(convertAndWait(dialog));
    QCOMPARE(files(chosen.path()), QStringList({"a_pak/one.txt"}));
    QCOMPARE(logLinesWithoutSummary(dialog),
             QStringList({utf8("出力先フォルダ: ") + q(chosen.path())}));
    // A cancelled folder picker changes nothing.
    user.folder.clear();
    control<QPushButton>(&dialog, "IDC_CHANGE_FOLDER")->click();
    QCOMPARE(control<QLineEdit>(&dialog, "IDC_OUTPUT_FOLDER")->text(), q(chosen.path()));
  }

  void storedSettingsTheDialogDoesNotOfferReadAsTheDefaults() {
    {
      QSettings store(settings_->file(), QSettings::IniFormat);
      store.setValue("output/imageFormat", "gif");
      store.setValue("output/compressionLevel", kHighestCompressionLevel + 1);
      store.setValue("output/folder", "relative/folder");
      store.setValue("output/existingFiles", "sometimes");
      store.setValue("window/size", QSize(-5, 3));
      store.setValue("output/textAsUtf8", "perhaps");
    }
    ScriptedUser user;
    MainDialog dialog;
    QVERIFY(control<QRadioButton>(&dialog, "IDC_ALL_BMP")->isChecked());
    QCOMPARE(control<QComboBox>(&dialog, "IDC_LEVEL")->currentIndex(), 9);
    QVERIFY(control<QRadioButton>(&dialog, "IDC_KEEP_BOTH")->isChecked());
    QVERIFY(!control<QCheckBox>(&dialog, "IDC_TEXT_UTF8")->isChecked());
    QCOMPARE(control<QLineEdit>(&dialog, "IDC_OUTPUT_FOLDER")->text(),
             dialog.outputLocation().outputDirectory);
    QVERIFY(dialog.outputLocation().outputDirectory != "relative/folder");
    QCOMPARE(dialog.size(), dialog.minimumSize());
  }

  // The header said 変換しています through a pause, the settings stayed
  // enabled mid-run, and the overall bar stayed at 0 through a long first
  // file.
  void aRunningJobShowsPauseLocksTheSettingsAndMovesTheOverallBar() {
    Fixture f;
    f.user.pick({q(f.archive("a.pak", {"one.txt", "@", "two.txt"})),
                 q(f.archive("b.pak", {"three.txt"}))});
    control<QPushButton>(&f.dialog, "IDC_CONVERT")->click();
    QVERIFY(waitUntil([] { return gate().reached.isSet(); }));
    // One of the three entries of the first of two files.
    QTRY_COMPARE(control<QProgressBar>(&f.dialog, "IDC_FILE_BAR")->value(), 16);
    const char* settings[] = {"IDC_ALL_BMP",       "IDC_ALL_PNG",   "IDC_PNG_IF_ALPHA",
                              "IDC_LEVEL",         "IDC_CHANGE_FOLDER", "IDC_OPEN_FOLDER",
                              "IDC_KEEP_BOTH",     "IDC_SKIP_EXISTING", "IDC_TEXT_UTF8"};
    for (const char* name : settings) QVERIFY2(!enabled(f.dialog, name), name);
    QVERIFY(enabled(f.dialog, "IDC_PAUSE"));

    auto* status = control<QLabel>(&f.dialog, "IDC_STATUS");
    QCOMPARE(status->text(), utf8("変換しています"));
    control<QPushButton>(&f.dialog, "IDC_PAUSE")->click();
    QCOMPARE(status->text(), utf8("一時停止しています"));
    gate().open.set();
    QTest::qWait(200);
    QVERIFY(f.dialog.isBusy());  // held before the next entry
    control<QPushButton>(&f.dialog, "IDC_PAUSE")->click();
    QCOMPARE(status->text(), utf8("変換しています"));
    QVERIFY(waitUntil([&] { return !f.dialog.isBusy(); }));

    QCOMPARE(control<QProgressBar>(&f.dialog, "IDC_FILE_BAR")->value(), 100);
    QCOMPARE(status->text(), utf8("変換ボタンを押してファイルを選択して下さい"));
    for (const char* name : settings) {
      if (std::strcmp(name, "IDC_LEVEL") != 0) QVERIFY2(enabled(f.dialog, name), name);
    }
    // The level counts for PNG and not for BMP, which writes pictures
    // unpacked: the box is greyed out while BMP is chosen.
    QVERIFY(!enabled(f.dialog, "IDC_LEVEL"));
    control<QRadioButton>(&f.dialog, "IDC_ALL_PNG")->click();
    QVERIFY(enabled(f.dialog, "IDC_LEVEL"));
    control<QRadioButton>(&f.dialog, "IDC_ALL_BMP")->click();
    QVERIFY(!enabled(f.dialog, "IDC_LEVEL"));
  }

  void theOverallBarCountsTheEntriesOfTheCurrentFileOnly_data() {
    QTest::addColumn<uint>("doneFiles");
    QTest::addColumn<uint>("fileDone");
    QTest::addColumn<uint>("fileTotal");
    QTest::addColumn<qulonglong>("fileBytesDone");
    QTest::addColumn<qulonglong>("fileBytesTotal");
    QTest::addColumn<int>("percent");
    // Of four files, with 100 entries announced before the current file;
    // by their number where their index tells no sizes.
    QTest::newRow("first file, none of its entries") << 0u << 0u << 20000u << 0ull << 0ull << 0;
    QTest::newRow("first file, half of its entries")
        << 0u << 10000u << 20000u << 0ull << 0ull << 12;
    QTest::newRow("third file, a quarter") << 2u << 25u << 100u << 0ull << 0ull << 56;
    QTest::newRow("a file without entries") << 1u << 0u << 0u << 0ull << 0ull << 25;
    QTest::newRow("more done than announced") << 3u << 9u << 5u << 0ull << 0ull << 100;
    // By their sizes where it does: the tiny ones done, a huge one not.
    QTest::newRow("tiny entries done, the huge one left")
        << 0u << 999u << 1000u << 4000ull << 50'000'000ull << 0;
    QTest::newRow("the huge one done, tiny ones left")
        << 1u << 1u << 1000u << 50'000'000ull << 50'004'000ull << 49;
  }

  void theOverallBarCountsTheEntriesOfTheCurrentFileOnly() {
    QFETCH(uint, doneFiles);
    QFETCH(uint, fileDone);
    QFETCH(uint, fileTotal);
    QFETCH(qulonglong, fileBytesDone);
    QFETCH(qulonglong, fileBytesTotal);
    QFETCH(int, percent);
    // 700 bytes in the entries announced before the current file.
    const OverallProgress progress{doneFiles,
                                   4u,
                                   100u + fileDone,
                                   100u + fileTotal,
                                   100u,
                                   100u,
                                   0,
                                   fileBytesTotal > 0 ? 700u + fileBytesDone : 0u,
                                   fileBytesTotal > 0 ? 700u + fileBytesTotal : 0u,
                                   fileBytesTotal > 0 ? 700u : 0u,
                                   fileBytesTotal > 0 ? 700u : 0u};
    QCOMPARE(overallPercent(progress), percent);
    // It never goes back, though a nested archive announces more entries.
    OverallProgress later = progress;
    later.shown = overallPercent(progress);
    later.entriesTotal += 1000;
    later.bytesTotal += later.bytesTotal > 0 ? 1000000 : 0;
    QCOMPARE(overallPercent(later), percent);
  }

  // The gatherer both windows listen through: what take hands over, once,
  // in order; the entry counters where the current file began; at most a
  // log list's worth of lines; and the progress standing still after a stop
  // while the written count goes on.
  void theGathererHandsOverWhatCameSinceTheLastTake() {
    platform::ManualResetEvent abort(false);
    TextGatherer gatherer(&abort, nullptr);
    gatherer.showSource(cp932("/in/a.pak").c_str());
    gatherer.fileProgress(0, 2);
    gatherer.entryProgress(0, 3, 10);
    gatherer.fileProgress(1, 2);
    gatherer.entryProgress(1, 4, 20);
    for (int i = 0; i < kMaxLogLines + 5; ++i) gatherer.log(textRecord("line " + std::to_string(i)));
    ProgressGatherer::Gathered first = gatherer.take();
    QVERIFY(first.sourceChanged && first.filesChanged && first.entriesChanged);
    QCOMPARE(first.state.source, QStringLiteral("/in/a.pak"));
    QCOMPARE(first.state.doneFiles, 1u);
    QCOMPARE(first.state.fileDoneEntries, 3u);
    QCOMPARE(first.state.fileTotalEntries, 10u);
    QCOMPARE(first.state.doneEntries, 4u);
    QCOMPARE(first.lines.size(), size_t(kMaxLogLines));
    QCOMPARE(first.lines.front().message, QStringLiteral("line 5"));
    QCOMPARE(first.lines.back().message, QString::number(kMaxLogLines + 4).prepend("line "));

    // Nothing new: the state stays, nothing is handed over twice.
    const ProgressGatherer::Gathered again = gatherer.take();
    QVERIFY(!again.sourceChanged && !again.filesChanged && !again.entriesChanged);
    QVERIFY(again.lines.empty());
    QCOMPARE(again.state.doneEntries, 4u);

    abort.set();
    QVERIFY(gatherer.isCancelled());
    gatherer.fileProgress(2, 2);
    gatherer.entryProgress(5, 20, 20);
    gatherer.log(textRecord("stopped"));
    const ProgressGatherer::Gathered stopped = gatherer.take();
    QCOMPARE(stopped.state.doneFiles, 1u);
    QCOMPARE(stopped.state.doneEntries, 4u);
    QCOMPARE(stopped.state.written, 5u);
    QCOMPARE(stopped.lines.size(), size_t(1));
  }

  // Paused, the dialog's job waits for the resume even when asked to stop
  // (the stop takes effect then); the browser's stops waiting at the stop.
  void whatEndsAPauseIsTheWindowsChoice() {
    platform::ManualResetEvent abort(true);
    platform::ManualResetEvent run(false);
    TextGatherer browser(&abort, &run, ProgressGatherer::PauseEnds::onResumeOrAbort);
    QElapsedTimer clock;
    clock.start();
    browser.waitWhilePaused();
    QVERIFY(clock.elapsed() < 1000);

    TextGatherer dialog(&abort, &run, ProgressGatherer::PauseEnds::onResume);
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
      dialog.waitWhilePaused();
      returned = true;
    });
    QTest::qWait(200);
    QVERIFY(!returned);
    run.set();
    waiter.join();
    QVERIFY(returned);
  }

  void enterAfterAJobDoesNotOpenThePicker() {
    Fixture f;
    f.dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.dialog));
    f.user.pick({q(f.archive("a.pak", {"one.txt"}))});
    QVERIFY(convertAndWait(f.dialog));
    QCOMPARE(f.user.pickerCalls, 1);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) QTest::keyClick(&f.dialog, key);
    QCOMPARE(f.user.pickerCalls, 1);
    QVERIFY(!f.dialog.isBusy());
  }

  void aFinishedJobOffersItsFolderAndALongOneIsNotified() {
    Fixture f;
    f.user.pick({q(f.archive("a.pak", {"one.txt"}))});
    // A quick job is not announced.
    QVERIFY(convertAndWait(f.dialog));
    QVERIFY(f.user.notices.empty());
    f.dialog.setNoticeThresholdForTesting(0);
    QVERIFY(convertAndWait(f.dialog));
    QCOMPARE(f.user.notices.size(), size_t{1});
    QCOMPARE(f.user.notices[0].first, utf8("変換が終わりました"));
    QCOMPARE(f.user.notices[0].second, summaryLines(f.dialog).value(0));

    QVERIFY(enabled(f.dialog, "IDC_OPEN_FOLDER"));
    control<QPushButton>(&f.dialog, "IDC_OPEN_FOLDER")->click();
    QCOMPARE(f.user.openedFolders, QStringList({q(f.output.path())}));
  }

  void theWindowGrowsAndGivesTheRoomToThePathsBarsAndLog() {
    ScriptedUser user;
    MainDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QSize compact = dialog.size();
    QCOMPARE(dialog.minimumSize(), compact);
    QVERIFY(dialog.maximumSize() != compact);
    QVERIFY(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
    const auto geometry = [&](const char* name) { return control<QWidget>(&dialog, name)->geometry(); };
    const QRect source = geometry("IDC_SOURCE"), bar = geometry("IDC_FILE_BAR"),
                log = geometry("IDC_LOG"), save = geometry("IDC_SAVE_LOG"),
                level = geometry("IDC_LEVEL"), bmp = geometry("IDC_ALL_BMP"),
                convert = geometry("IDC_CONVERT"), pause = geometry("IDC_PAUSE");

    dialog.resize(compact + QSize(200, 150));
    QCOMPARE(geometry("IDC_SOURCE").width(), source.width() + 200);
    QCOMPARE(geometry("IDC_FILE_BAR").width(), bar.width() + 200);
    QCOMPARE(geometry("IDC_LOG").size(), log.size() + QSize(200, 150));
    QCOMPARE(geometry("IDC_LOG").topLeft(), log.topLeft());
    QCOMPARE(geometry("IDC_SAVE_LOG").top(), save.top() + 150);
    QCOMPARE(geometry("IDC_LEVEL").left(), level.left() + 200);
    QCOMPARE(geometry("IDC_ALL_BMP"), bmp);
    // The row of buttons spreads out in order and keeps its sizes.
    QVERIFY(geometry("IDC_CONVERT").left() > convert.left());
    QVERIFY(geometry("IDC_PAUSE").left() > pause.left() + 100);
    QVERIFY(geometry("IDC_CONVERT").right() < geometry("IDC_ABORT").left());
    QVERIFY(geometry("IDC_ABORT").right() < geometry("IDC_PAUSE").left());
    QCOMPARE(geometry("IDC_PAUSE").size(), pause.size());
    for (QWidget* child : dialog.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      QVERIFY2(dialog.rect().contains(child->geometry()), qPrintable(child->objectName()));
    }
    // A long path that was elided shows whole in the wider line.
    auto* label = control<ElidedPathLabel>(&dialog, "IDC_SOURCE");
    const QString path = "/home/user/" + QString(30, 'd') + "/title.pak";
    dialog.resize(compact);
    label->setPath(path);
    QVERIFY(label->text() != path);
    dialog.resize(compact + QSize(400, 0));
    QCOMPARE(label->text(), path);
  }

  // At the compact size a summary is longer than the list is wide: it wraps
  // and is read whole, with nothing cut off at the list's edge.
  void aLongLogLineWrapsInsideTheListAtTheCompactSize() {
    Fixture f;
    f.dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.dialog));
    f.user.pick({q(f.archive("a.pak", {"one.txt", "!broken"}))});
    QVERIFY(convertAndWait(f.dialog));
    auto* list = control<QListWidget>(&f.dialog, "IDC_LOG");
    const QFontMetrics metrics(list->font());
    for (int row = 0; row < list->count(); ++row) {
      QListWidgetItem* item = list->item(row);
      const QRect shown = list->visualItemRect(item);
      QVERIFY2(shown.width() <= list->viewport()->width(), qPrintable(item->text()));
      // As many lines as the text needs at that width.
      const QRect needed =
          metrics.boundingRect(QRect(0, 0, shown.width(), 10000), Qt::TextWordWrap, item->text());
      QVERIFY2(shown.height() >= needed.height(), qPrintable(item->text()));
    }
    // The summary, longer than the list is wide, takes more than one line.
    QVERIFY(metrics.horizontalAdvance(list->item(0)->text()) > list->viewport()->width());
    QVERIFY(list->visualItemRect(list->item(0)).height() >= 2 * metrics.lineSpacing());
  }

  // A job that ends while the close question is open leaves nothing to
  // stop: the question goes away and the window closes, its log saved.
  void theCloseQuestionGoesAwayWhenTheJobEndsUnderIt() {
    Fixture f;
    f.user.standardCloseQuestion = true;
    f.dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.dialog));
    f.user.pick({q(f.archive("a.pak", {"one.txt", "@"}))});
    control<QPushButton>(&f.dialog, "IDC_CONVERT")->click();
    QVERIFY(waitUntil([] { return gate().reached.isSet(); }));
    bool asked = false;
    whenModal<QMessageBox>([&](QMessageBox* box) {
      asked = true;
      gate().open.set();  // the job ends while the question is open
      // Should it stay, it is answered "go on" later, and the test fails.
      QTimer::singleShot(3000, box, [box] { box->reject(); });
    });
    f.dialog.close();
    QVERIFY(asked);
    QVERIFY(waitUntil([&] { return !f.dialog.isVisible(); }, 5000));
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QCOMPARE(files(f.output.path()), QStringList({"a_pak/one.txt"}));
    QVERIFY(fileText(logFile()).contains(withoutTime(summaryLines(f.dialog).value(0))));
  }

  // The output folder can be typed or pasted: an absolute path is taken
  // and remembered, anything else is put back.
  void theOutputFolderCanBeTyped() {
    ScriptedUser user;
    TempDir typed;
    std::optional<MainDialog> dialog(std::in_place);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(&*dialog));
    auto* line = control<QLineEdit>(&*dialog, "IDC_OUTPUT_FOLDER");
    QVERIFY(!line->isReadOnly());
    const QString before = line->text();
    line->setFocus();
    line->selectAll();
    QTest::keyClicks(line, QStringLiteral("relative/folder"));
    QTest::keyClick(line, Qt::Key_Return);
    QCOMPARE(line->text(), before);
    line->selectAll();
    QTest::keyClicks(line, q(typed.path()) + "/");
    QTest::keyClick(line, Qt::Key_Return);
    QCOMPARE(dialog->outputLocation().outputDirectory, q(typed.path()));
    QCOMPARE(line->text(), q(typed.path()));
    dialog.reset();
    MainDialog again;
    QCOMPARE(again.outputLocation().outputDirectory, q(typed.path()));
  }

  // The version is -V, as the command line has it, where -v is verbose.
  void theVersionOptionIsTheCommandLinesOwn() {
    const std::string program =
        qEnvironmentVariable("MIROHA_BINARY_DIR").toStdString() + "/bin/miroha-gui";
    for (const char* option : {"-V", "--version"}) {
      const auto shown = miroha::testing::runProcess(program, {option});
      QCOMPARE(shown.exitStatus, 0);
      QVERIFY2(QString::fromStdString(shown.out).startsWith("miroha-gui "), option);
    }
    QVERIFY(miroha::testing::runProcess(program, {"-v"}).exitStatus != 0);
  }

  // Pause holds a job, never the next one, and a new job shows its own
  // paths: the last job's would say it is writing where it is not.
  void pauseIsForTheRunningJobAndANewJobStartsWithEmptyPaths() {
    Fixture f;
    QVERIFY(!enabled(f.dialog, "IDC_PAUSE"));
    f.user.pick({q(f.archive("a.pak", {"one.txt"}))});
    QVERIFY(convertAndWait(f.dialog));
    QVERIFY(!control<ElidedPathLabel>(&f.dialog, "IDC_DESTINATION")->path().isEmpty());
    QVERIFY(!enabled(f.dialog, "IDC_PAUSE"));

    // A job paused while it runs is no longer paused when it ends.
    const QString second = q(f.archive("b.pak", {"@"}));
    f.user.pick({second});
    control<QPushButton>(&f.dialog, "IDC_CONVERT")->click();
    QVERIFY(waitUntil([] { return gate().reached.isSet(); }));
    QVERIFY(enabled(f.dialog, "IDC_PAUSE"));
    QVERIFY(waitUntil(
        [&] { return control<ElidedPathLabel>(&f.dialog, "IDC_SOURCE")->path() == second; }));
    QCOMPARE(control<ElidedPathLabel>(&f.dialog, "IDC_DESTINATION")->path(), QString());
    QCOMPARE(control<QLabel>(&f.dialog, "IDC_WRITTEN_COUNT")->text(), QStringLiteral("0"));
    control<QPushButton>(&f.dialog, "IDC_PAUSE")->click();
    QCOMPARE(control<QLabel>(&f.dialog, "IDC_STATUS")->text(), utf8("一時停止しています"));
    gate().open.set();
    // The walk's last check of the pause comes before the gate: the job ends.
    QVERIFY(waitUntil([&] { return !f.dialog.isBusy(); }));
    QVERIFY(!control<QPushButton>(&f.dialog, "IDC_PAUSE")->isChecked());
    QVERIFY(!enabled(f.dialog, "IDC_PAUSE"));

    // The next job runs at once.
    f.user.pick({q(f.archive("c.pak", {"two.txt"}))});
    QVERIFY(convertAndWait(f.dialog, 5000));
    QVERIFY(files(f.output.path()).contains("c_pak/two.txt"));
  }

  // The job counts what a stop leaves out as done; the bars show what was
  // done when the user stopped, and the status line says it was stopped.
  void afterStopTheBarsStayWhereTheJobStoppedAndTheStatusSaysSo() {
    Fixture f;
    f.user.pick({q(f.archive("a.pak", {"one.txt", "@", "two.txt", "three.txt"})),
                 q(f.archive("b.pak", {"four.txt"}))});
    control<QPushButton>(&f.dialog, "IDC_CONVERT")->click();
    QVERIFY(waitUntil([] { return gate().reached.isSet(); }));
    QVERIFY(
        waitUntil([&] { return control<QLabel>(&f.dialog, "IDC_WRITTEN_COUNT")->text() == "1"; }));
    control<QPushButton>(&f.dialog, "IDC_ABORT")->click();
    gate().open.set();
    QVERIFY(waitUntil([&] { return !f.dialog.isBusy(); }));
    QCOMPARE(files(f.output.path()), QStringList({"a_pak/one.txt"}));
    // One entry of four; a quarter of the first of two files.
    QCOMPARE(control<QProgressBar>(&f.dialog, "IDC_ENTRY_BAR")->value(), 25);
    QCOMPARE(control<QProgressBar>(&f.dialog, "IDC_FILE_BAR")->value(), 12);
    QCOMPARE(control<QLabel>(&f.dialog, "IDC_FILE_COUNT")->text(), QStringLiteral("0/2"));
    QCOMPARE(control<QLabel>(&f.dialog, "IDC_STATUS")->text(),
             utf8("中止しました: エントリ 1/4 個、書き出し 1 個"));
    // The summary keeps the job's own count.
    QCOMPARE(withoutTime(summaryLines(f.dialog).value(0)),
             expectedSummary(true, 1, 2, 4, 1, 0, 0, 0));
    // The next job starts from nothing and ends at 100 %.
    f.user.pick({q(f.archive("c.pak", {"five.txt"}))});
    QVERIFY(convertAndWait(f.dialog));
    QCOMPARE(control<QProgressBar>(&f.dialog, "IDC_ENTRY_BAR")->value(), 100);
    QCOMPARE(control<QLabel>(&f.dialog, "IDC_STATUS")->text(),
             utf8("変換ボタンを押してファイルを選択して下さい"));
  }

 private:
  // An archive of two small text entries.
  static std::vector<uint8_t> buildPakForTest() {
    return miroha::testing::buildPak({{"a.txt", bytes("a")}, {"b.txt", bytes("b")}});
  }
};

QTEST_MAIN(BehaviourTest)
#include "behaviour_test.moc"
