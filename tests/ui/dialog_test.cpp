// The dialog on its own: its initial state, the progress callbacks driven from
// the dialog's thread, the picker outcomes, saving and clearing the log, and
// closing from idle.
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "core/memory.h"
#include "core/output_options.h"
#include "i18n/localization.h"
#include "job/file_list.h"
#include "output/image_encoders.h"
#include "platform/encoding.h"
#include "support/temp_dir.h"
#include "ui/dialog_progress.h"
#include "ui/elided_path_label.h"
#include "ui/explorer_selection.h"
#include "ui/log_file.h"
#include "ui/main_dialog.h"
#include "ui/output_location.h"
#include "ui_fixtures.h"

using namespace miroha;
using namespace miroha::ui;
using namespace miroha::ui::testing;

namespace {

// Decodes the UTF-8 bytes of a literal, so Japanese texts are compared as characters.
QString utf8(const char* text) { return QString::fromUtf8(text); }
// fromStdString reads UTF-8, so text in the internal encoding has to pass through
// platform::toNative before it gets here.
QString q(const std::string& text) { return QString::fromStdString(text); }

// A binding as the convert command makes it, for driving the listener
// directly; deleted at the end of the test.
struct Binding {
  // Takes ownership of what createBinding returns. Tests declare the dialog first and the Binding
  // after it; locals are destroyed in reverse order, so the binding goes while its dialog is still
  // alive. A copy of this struct would delete the same pointer a second time, which is why helpers
  // take it by reference.
  explicit Binding(MainDialog& dialog) : binding(dialog.createBinding()) {}
  ~Binding() { delete binding; }
  DialogBinding* operator->() const { return binding; }
  DialogBinding* binding;
};

// A log line of a text without a message identifier.
void logText(const Binding& binding, const char* text, const char* name) {
  // Fills the record by position: both identifiers are none, so the line can come only from `text`
  // and `name`. Either pointer may be null, and with both null no line is added.
  binding->log(LogRecord{MessageId::none, nullptr, MessageId::none, nullptr, 0, text, name, 0});
}

// The listener takes paths and messages in the internal encoding, where the second byte of a
// character such as 表 can be 0x5C, the backslash. The result is a temporary string, so a c_str()
// taken from it inline is good only until the end of that statement.
std::string cp932(const char* utf8Text) { return platform::toInternal(utf8Text); }

// The log file the dialog writes for this test program.
QString expectedLogFile() { return QCoreApplication::applicationFilePath() + "_log.txt"; }

// A file that cannot be opened gives a marker text instead of empty bytes. The test that saves an
// empty log relies on this to tell an empty file from an absent one.
QByteArray readAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return "<missing>";
  return file.readAll();
}

}  // namespace

// QtTest runs the private slots on the GUI thread, and a slot whose name ends in _data supplies
// the rows for the slot without that ending. The tests build their own dialog and find its
// controls by object name. Where a command would open a picker or an error box, a ScriptedUser
// answers and records it; where a running job is needed, gate() holds it until the test lets it go
// on.
class DialogTest : public QObject {
  Q_OBJECT

  std::optional<ScratchSettings> settings_;

 private slots:
  // The Japanese originals, exactly: the texts these tests compare.
  void initTestCase() { QVERIFY(useLocale("ja_JP.UTF-8")); }
  // QtTest calls this before each test function and again before each data row, so the scratch
  // settings are newly built and in place before the test makes its dialog.
  void init() { settings_.emplace(); }
  // Runs after a failed test too. Forced allocation failures are switched off first, so a test
  // that stopped early cannot pass them on to the next one. Removing a log file that was never
  // written merely returns false, which is ignored.
  void cleanup() {
    allocation_faults::reset();
    QFile::remove(expectedLogFile());
    settings_.reset();
  }

  void freshDialogShowsTitleIdleTextAndDefaults() {
    MainDialog dialog;
    QCOMPARE(dialog.windowTitle(), utf8("「みろは」変換ツール"));
    QCOMPARE(control<QLabel>(&dialog, "IDC_STATUS")->text(),
             utf8("変換ボタンを押してファイルを選択して下さい"));
    QVERIFY(control<QRadioButton>(&dialog, "IDC_ALL_BMP")->isChecked());
    QVERIFY(!control<QRadioButton>(&dialog, "IDC_ALL_PNG")->isChecked());
    QVERIFY(!control<QRadioButton>(&dialog, "IDC_PNG_IF_ALPHA")->isChecked());
    auto* level = control<QComboBox>(&dialog, "IDC_LEVEL");
    // Levels start at 0, so there is one item more than the highest level. The loop then checks
    // that item i reads i, which lets a list index serve directly as the compression level.
    QCOMPARE(level->count(), kHighestCompressionLevel + 1);
    for (int i = 0; i <= kHighestCompressionLevel; ++i) {
      QCOMPARE(level->itemText(i), QString::number(i));
    }
    QCOMPARE(level->currentIndex(), 9);
    QVERIFY(!control<QPushButton>(&dialog, "IDC_ABORT")->isEnabled());
    for (const char* name : {"IDC_CONVERT", "IDC_SAVE_LOG", "IDC_CLEAR_LOG"}) {
      QVERIFY2(control<QPushButton>(&dialog, name)->isEnabled(), name);
    }
    // There is nothing to pause yet.
    QVERIFY(!control<QPushButton>(&dialog, "IDC_PAUSE")->isEnabled());
    QVERIFY(!control<QPushButton>(&dialog, "IDC_PAUSE")->isChecked());
    QCOMPARE(control<QLabel>(&dialog, "IDC_WRITTEN_COUNT")->text(), QStringLiteral("0"));
    QCOMPARE(control<QLabel>(&dialog, "IDC_FILE_COUNT")->text(), QStringLiteral("0/0"));
    // With a range of 0 to 100 the value of a bar is the percentage itself, which the progress
    // tests below compare.
    for (const char* name : {"IDC_ENTRY_BAR", "IDC_FILE_BAR"}) {
      auto* bar = control<QProgressBar>(&dialog, name);
      QCOMPARE(bar->minimum(), 0);
      QCOMPARE(bar->maximum(), 100);
    }
    QVERIFY(!dialog.isBusy());
    // The dialog font falls back to a face that holds the Japanese glyphs.
    const QString family = QFontInfo(dialog.font()).family();
    // QFontInfo names the face that was really matched, whereas the font's own family would only
    // repeat what was asked for. The machine running the test therefore needs a Japanese font with
    // Gothic in its name, in Latin or Japanese letters.
    QVERIFY2(family.contains("Gothic") || family.contains(utf8("ゴシック")), qPrintable(family));
  }

  // The same layout has to hold the texts of both languages, whose widths differ from control to
  // control.
  void everyControlLiesInsideTheWindowAndShowsItsWholeText_data() {
    QTest::addColumn<QByteArray>("locale");
    QTest::newRow("Japanese") << QByteArray("ja_JP.UTF-8");
    QTest::newRow("English") << QByteArray("en_US.UTF-8");
  }

  void everyControlLiesInsideTheWindowAndShowsItsWholeText() {
    QFETCH(QByteArray, locale);
    // The language is set before the dialog is built, so that its controls are created with the
    // texts being measured.
    QVERIFY(useLocale(locale.constData()));
    struct BackToJapanese {
      // A failing QVERIFY2 returns from the function at once. Restoring the locale in a destructor
      // covers that way out as well; otherwise the later tests would compare Japanese texts
      // against an English dialog.
      ~BackToJapanese() { useLocale("ja_JP.UTF-8"); }
    } back;
    MainDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QRect client = dialog.rect();
    // Geometry is relative to the parent widget, so it can be compared with the dialog's own
    // rectangle only for direct children. Widgets nested inside a list or a combo box use other
    // coordinates.
    for (QWidget* child : dialog.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      const QString name = child->objectName();
      QVERIFY2(client.contains(child->geometry()), qPrintable(name));
      // Room the text needs: the hint for labels and radio buttons; the text
      // and the frame's padding for push buttons (whose hint is a style
      // minimum) and group box titles.
      const QFontMetrics metrics(child->font());
      // Kinds of control not named below keep 0 here and pass the width check whatever their size;
      // for them only the position is tested.
      int need = 0;
      if (auto* button = qobject_cast<QPushButton*>(child)) {
        need = metrics.horizontalAdvance(button->text()) + 12;
      } else if (auto* group = qobject_cast<QGroupBox*>(child)) {
        need = metrics.horizontalAdvance(group->title()) + 16;
      } else if (qobject_cast<QLabel*>(child) != nullptr ||
                 qobject_cast<QRadioButton*>(child) != nullptr ||
                 qobject_cast<QCheckBox*>(child) != nullptr) {
        need = child->sizeHint().width();
      }
      QVERIFY2(need <= child->width(),
               qPrintable(
                   QStringLiteral("%1 needs %2, has %3").arg(name).arg(need).arg(child->width())));
      if (qobject_cast<QLabel*>(child) != nullptr) {
        // Width alone would accept a label too low for its line of text, so the font's height is
        // checked as well.
        QVERIFY2(metrics.height() <= child->height(), qPrintable(name));
      }
    }
  }

  // The button's checked state must follow the command and not the click. While idle, a click and
  // a direct call both leave it unchecked; with a job held at the gate, one click checks it and
  // the next unchecks it.
  void pauseButtonChangesOnlyThroughItsCommandAndOnlyDuringAJob() {
    DialogFixture f;
    auto* pause = control<QPushButton>(&f.dialog, "IDC_PAUSE");
    // Idle, neither the button nor the command holds the next job.
    pause->click();
    f.dialog.pauseCommand();
    QVERIFY(!pause->isChecked());
    f.user.pick({QString::fromStdString(f.archive("a.pak", {"@"}))});
    control<QPushButton>(&f.dialog, "IDC_CONVERT")->click();
    // Clicking before the job has reached the gate could still meet an idle dialog, where pause
    // does nothing.
    QVERIFY(waitUntil([] { return gate().reached.isSet(); }));
    pause->click();
    QVERIFY(pause->isChecked());
    pause->click();
    QVERIFY(!pause->isChecked());
    // The second click has already lifted the pause, so the job runs to its end once the gate
    // opens. The wait for idle keeps the fixture from being destroyed under a running job.
    gate().open.set();
    QVERIFY(waitUntil([&] { return !f.dialog.isBusy(); }));
  }

  // A plain QDialog answers Escape with reject(), which hides it. keyClick delivers the key before
  // it returns, so visibility can be read straight away.
  void escapeDoesNotCloseTheDialog() {
    MainDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(dialog.isVisible());
  }

  void fileProgress_data() {
    // QtTest demands that a row's values have exactly the column's type, hence the u suffix on the
    // numbers below.
    QTest::addColumn<uint>("done");
    QTest::addColumn<uint>("total");
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("counter");
    QTest::newRow("one of three") << 1u << 3u << 33 << "1/3";
    QTest::newRow("two of three") << 2u << 3u << 66 << "2/3";
    QTest::newRow("all") << 3u << 3u << 100 << "3/3";
    // 0.29 has no exact binary form; in double arithmetic 0.29 times 100 comes out just below 29
    // and is cut to 28. Integer arithmetic, 29 * 100 / 100, would give 29 and fail this row.
    QTest::newRow("inexact quotient truncates") << 29u << 100u << 28 << "29/100";
    // Five of three is limited before it is shown, so the bar stops at 100 and the counter reads
    // 3/3, not 5/3.
    QTest::newRow("more done than total is limited") << 5u << 3u << 100 << "3/3";
    QTest::newRow("no total") << 0u << 0u << 0 << "0/0";
    // The limit applies only when there is a total. With total 0 the percentage is 0, without a
    // division by zero, and the counter keeps the done count: 4/0.
    QTest::newRow("done without total") << 4u << 0u << 0 << "4/0";
  }

  // The listener is called from the dialog's own thread and the controls are read directly
  // afterwards, with no turn of the event loop between. The update must therefore be complete when
  // the call returns.
  void fileProgress() {
    QFETCH(uint, done);
    QFETCH(uint, total);
    QFETCH(int, percent);
    QFETCH(QString, counter);
    MainDialog dialog;
    Binding binding(dialog);
    binding->fileProgress(done, total);
    QCOMPARE(control<QProgressBar>(&dialog, "IDC_FILE_BAR")->value(), percent);
    QCOMPARE(control<QLabel>(&dialog, "IDC_FILE_COUNT")->text(), counter);
  }

  // The written count comes first and has no part in the percentage, which is done over total. In
  // the third row 5 of 3 gives 100 percent while the written count stays at 7.
  void entryProgress_data() {
    QTest::addColumn<uint>("written");
    QTest::addColumn<uint>("done");
    QTest::addColumn<uint>("total");
    QTest::addColumn<int>("percent");
    QTest::newRow("one of three") << 0u << 1u << 3u << 33;
    QTest::newRow("inexact quotient truncates") << 12u << 29u << 100u << 28;
    QTest::newRow("more done than total") << 7u << 5u << 3u << 100;
    QTest::newRow("no total") << 2u << 5u << 0u << 0;
  }

  void entryProgress() {
    QFETCH(uint, written);
    QFETCH(uint, done);
    QFETCH(uint, total);
    QFETCH(int, percent);
    MainDialog dialog;
    Binding binding(dialog);
    binding->entryProgress(written, done, total);
    QCOMPARE(control<QProgressBar>(&dialog, "IDC_ENTRY_BAR")->value(), percent);
    // The counter is the written count, not limited by anything.
    QCOMPARE(control<QLabel>(&dialog, "IDC_WRITTEN_COUNT")->text(), QString::number(written));
  }

  void logLineJoinsMessageAndNameInNativeText() {
    MainDialog dialog;
    Binding binding(dialog);
    const std::string message = cp932("対応していないファイルです");
    const std::string name = cp932("/data/画像.pak");  // backslashes inside
    logText(binding, nullptr, nullptr);
    QCOMPARE(logLines(dialog).size(), 0);
    logText(binding, message.c_str(), name.c_str());
    logText(binding, message.c_str(), nullptr);
    logText(binding, nullptr, name.c_str());
    // The list shows the newest line first, so the expected order is the reverse of the calls. The
    // name-only line, logged last, is on top, and the record with neither text nor name has left
    // no trace.
    QCOMPARE(logLines(dialog),
             QStringList({utf8("(/data/画像.pak)"), utf8("対応していないファイルです"),
                          utf8("対応していないファイルです(/data/画像.pak)")}));
  }

  // Lines by identifier are worded as the command line words them: the
  // message, the name in parentheses, and the system's reason only where the
  // message takes one. Each counts as an error, the user's stop aside.
  void logRecordsAreWordedFromTheirIdentifier() {
    MainDialog dialog;
    Binding binding(dialog);
    const std::string name = cp932("/in/表.pak");
    const auto record = [&](MessageId message, const char* recordName, int32_t reason) {
      // Value-initialised, so the fields not set below, the free text among them, are null or zero
      // and the wording can come only from the identifier.
      LogRecord shown{};
      shown.message = message;
      shown.name = recordName;
      shown.reason = reason;
      binding->log(shown);
    };
    record(MessageId::jobOpenFailed, name.c_str(), ENOENT);
    // The same reason as in the line before, but this message takes none: its expected line ends
    // after the name, while the line for jobOpenFailed goes on with the system's text.
    record(MessageId::jobUnsupported, name.c_str(), ENOENT);
    record(MessageId::jobOpenFailed, nullptr, 0);
    record(MessageId::jobAborted, nullptr, 0);
    QCOMPARE(logLines(dialog),
             QStringList({utf8("ユーザによる中断が発生しました"),
                          utf8("ファイルが開けませんでした(抽出スレッド最上位)"),
                          utf8("対応していないファイルです(/in/表.pak)"),
                          utf8("ファイルが開けませんでした(抽出スレッド最上位)(/in/表.pak): ") +
                              QString::fromStdString(i18n::systemReason(ENOENT))}));
    QCOMPARE(binding.binding->tally.errors, 3u);
  }

  void logKeepsTheNewestLinesWithTheNewestOnTop() {
    MainDialog dialog;
    Binding binding(dialog);
    const int total = kMaxLogLines + 44;
    for (int i = 0; i < total; ++i) {
      logText(binding, ("line " + std::to_string(i)).c_str(), nullptr);
    }
    const QStringList lines = logLines(dialog);
    QCOMPARE(lines.size(), kMaxLogLines);
    QCOMPARE(lines.front(), QString::number(total - 1).prepend("line "));
    QCOMPARE(lines.back(), QStringLiteral("line 44"));
  }

  void theChosenSettingsAreTheControls() {
    MainDialog dialog;
    // Asks the dialog again at every call, so each comparison sees the state of the controls after
    // the click before it.
    const auto format = [&dialog] {
      return QString::fromStdString(imageFormatName(dialog.chosenOutputOptions()));
    };
    QCOMPARE(format(), QStringLiteral("bmp"));
    QCOMPARE(dialog.chosenOutputOptions().compressionLevel, 9);
    control<QRadioButton>(&dialog, "IDC_ALL_PNG")->click();
    QCOMPARE(format(), QStringLiteral("png"));
    control<QRadioButton>(&dialog, "IDC_PNG_IF_ALPHA")->click();
    QCOMPARE(format(), QStringLiteral("png-alpha"));
    auto* level = control<QComboBox>(&dialog, "IDC_LEVEL");
    level->setCurrentIndex(4);
    QCOMPARE(dialog.chosenOutputOptions().compressionLevel, 4);
    // Index -1 means that nothing is selected in a combo box. The level then falls back to 9, so
    // that -1 never reaches the encoder as a compression level.
    level->setCurrentIndex(-1);
    QCOMPARE(dialog.chosenOutputOptions().compressionLevel, 9);
  }

  // A job may run without a listener: these free functions accept a null sink. isCancelled must
  // answer 0, or such a job would stop at once, and waitWhilePaused must return, since nobody
  // could resume it. For the others, coming back without a crash is the whole test.
  void eventsWithoutListenerDoNothingAndAnswerDefaults() {
    ProgressSink* none = nullptr;
    QCOMPARE(isCancelled(none), 0);
    showSource(none, "x");
    showDestination(none, "x");
    setTotalFiles(none, 2);
    addDoneEntries(none, 1);
    log(none, LogRecord{});
    showRenamed(none, "x");
    showSkipped(none, "x");
    waitWhilePaused(none);
    finished(none);
  }

  void sourceAndDestinationShowNativePaths() {
    MainDialog dialog;
    Binding binding(dialog);
    const std::string source = cp932("/in/表.pak");  // 表 ends in the byte 0x5C
    const std::string destination = cp932("/out/表_pak/a.png");
    binding->showSource(source.c_str());
    binding->showDestination(destination.c_str());
    // A null path leaves the label as it is; the comparison below still finds the earlier source.
    binding->showSource(nullptr);
    QCOMPARE(control<ElidedPathLabel>(&dialog, "IDC_SOURCE")->path(), utf8("/in/表.pak"));
    QCOMPARE(control<ElidedPathLabel>(&dialog, "IDC_DESTINATION")->path(),
             utf8("/out/表_pak/a.png"));
  }

  void longPathIsElidedInTheMiddleWithTheWholePathAsTooltip() {
    MainDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    Binding binding(dialog);
    auto* label = control<ElidedPathLabel>(&dialog, "IDC_SOURCE");
    const QString whole = utf8("/home/user/ドキュメント/ゲーム/データ/とても長いフォルダの名前/") +
                          QString(40, 'x') + utf8("/背景画像.pak");
    // Measured against the contents rectangle, which is the label's area inside its frame and
    // margins, where the text is drawn.
    const auto fits = [&] {
      return label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width();
    };
    binding->showSource(cp932(whole.toUtf8().constData()).c_str());
    // path() keeps the whole path while text() holds the shortened form on screen. Because of this
    // the label can work out its text again for another width.
    QCOMPARE(label->path(), whole);
    QVERIFY2(label->text().contains(QChar(0x2026)), qPrintable(label->text()));
    QVERIFY(label->text().startsWith("/home/"));
    QVERIFY(label->text().endsWith(utf8("背景画像.pak")));
    QVERIFY(fits());
    QCOMPARE(label->toolTip(), whole);

    // Recomputed on resize: wide enough, the whole path and no tooltip; narrow
    // again, elided with the tooltip back.
    const int width = label->width();
    // The 20 extra pixels leave room beyond the text itself, so that frame and margins cannot
    // force an elision. The label is visible, so resize() delivers its resize event before
    // returning.
    label->resize(label->fontMetrics().horizontalAdvance(whole) + 20, label->height());
    QCOMPARE(label->text(), whole);
    QCOMPARE(label->toolTip(), QString());
    label->resize(width, label->height());
    QVERIFY(label->text().contains(QChar(0x2026)));
    QVERIFY(fits());
    QCOMPARE(label->toolTip(), whole);

    // A short path replaces it whole, and the tooltip goes.
    binding->showSource("/in/a.pak");
    QCOMPARE(label->text(), QStringLiteral("/in/a.pak"));
    QCOMPARE(label->toolTip(), QString());
  }

  void windowCarriesTheApplicationIcon() {
    MainDialog dialog;
    QVERIFY(!dialog.windowIcon().isNull());
    // An icon made from a file name can be non-null even when the file cannot be loaded; getting a
    // pixmap out of it shows that there is a picture.
    QVERIFY(!dialog.windowIcon().pixmap(32, 32).isNull());
  }

  void waitWhilePausedReturnsSoonAfterResume() {
    DialogFixture f;
    MainDialog& dialog = f.dialog;
    Binding binding(dialog);
    // Pause acts during a job: one held at the gate.
    f.user.pick({QString::fromStdString(f.archive("a.pak", {"@"}))});
    control<QPushButton>(&dialog, "IDC_CONVERT")->click();
    QVERIFY(waitUntil([] { return gate().reached.isSet(); }));
    control<QPushButton>(&dialog, "IDC_PAUSE")->click();
    // Written by the waiting thread and read by this one, hence atomic.
    std::atomic<bool> returned{false};
    // waitWhilePaused blocks its caller. Called on this thread it would never return, since the
    // click that lifts the pause comes from here.
    std::thread waiter([&] {
      binding->waitWhilePaused();
      returned = true;
    });
    // Longer than two of the 100 ms steps, so a wait that ignored the pause would have returned by
    // now. qWait keeps the event loop running meanwhile.
    QTest::qWait(250);
    // Only noted here and checked after the join: a QVERIFY failing at this point would leave the
    // function with the thread still joinable, and the destructor of such a std::thread ends the
    // program.
    const bool heldWhilePaused = !returned;
    control<QPushButton>(&dialog, "IDC_PAUSE")->click();
    // One 100 ms step at most, with room for a loaded machine.
    QTRY_VERIFY_WITH_TIMEOUT(returned.load(), 2000);
    waiter.join();
    QVERIFY(heldWhilePaused);
    gate().open.set();
    QVERIFY(waitUntil([&] { return !dialog.isBusy(); }));
  }

  // The standard picker, as the user meets it: its title, the filters with
  // every supported file in force, the details view with a name column that takes the room.
  void theStandardPickerOffersArchivesPicturesAndAllFilesWithReadableColumns() {
    QStringList filters;
    QString title, selected;
    // Starts with a mode other than the expected one, so a picker without a tree view fails the
    // comparison at the end.
    QHeaderView::ResizeMode nameColumn = QHeaderView::Interactive;
    bool inspected = false;
    // Has to be arranged before pickFiles, which blocks in the modal picker until this callback
    // rejects it. Everything needed is copied out first, because the picker is gone once pickFiles
    // has returned.
    whenModal<QFileDialog>([&](QFileDialog* picker) {
      filters = picker->nameFilters();
      selected = picker->selectedNameFilter();
      title = picker->windowTitle();
      if (auto* view = picker->findChild<QTreeView*>())
        nameColumn = view->header()->sectionResizeMode(0);
      inspected = true;
      picker->reject();
    });
    const FileSelection selection = pickFiles(nullptr);
    // Shows that the callback ran; without it the variables compared below would hold only their
    // starting values.
    QVERIFY(inspected);
    QCOMPARE(selection.result, FileSelection::Result::cancelled);
    QCOMPARE(title, utf8("ファイルを選択してください"));
    QCOMPARE(filters, QStringList({utf8("みろは (*.pak)"), utf8("GRP画像 (*.grp)"),
                                   utf8("対応しているファイル (*.pak *.grp)"),
                                   "All Files(*) (*)"}));
    // Every supported file at first: a picture on its own is offered too.
    QCOMPARE(selected, utf8("対応しているファイル (*.pak *.grp)"));
    QCOMPARE(nameColumn, QHeaderView::Stretch);
  }

  void theStandardCloseQuestionGoesOnUnlessStopIsChosen_data() {
    QTest::addColumn<bool>("chooseStop");
    QTest::newRow("stop and close") << true;
    QTest::newRow("continue") << false;
  }

  void theStandardCloseQuestionGoesOnUnlessStopIsChosen() {
    QFETCH(bool, chooseStop);
    QStringList buttons;
    QString defaultButton;
    // The button is found by its text, and the click on it both ends the modal question and
    // decides the answer: the stop button gives true, the other false.
    whenModal<QMessageBox>([&](QMessageBox* box) {
      QAbstractButton* chosen = nullptr;
      for (QAbstractButton* button : box->buttons()) {
        buttons.append(button->text());
        if (button->text() == utf8(chooseStop ? "中止して閉じる" : "変換を続ける")) chosen = button;
      }
      defaultButton = box->defaultButton() != nullptr ? box->defaultButton()->text() : QString();
      if (chosen != nullptr) chosen->click();
    });
    QCOMPARE(askToStopForClose(nullptr), chooseStop);
    // The order of a message box's buttons depends on the platform's style, so both sides are
    // compared in sorted order.
    buttons.sort();
    QCOMPARE(buttons, QStringList({utf8("中止して閉じる"), utf8("変換を続ける")}));
    // Enter presses the default button, so a key struck by accident lets the conversion go on.
    QCOMPARE(defaultButton, utf8("変換を続ける"));
  }

  void cancelledPickerShowsNothingAndStaysIdle() {
    ScriptedUser user;
    user.cancelPicker();
    MainDialog dialog;
    // Remembered to show that opening the picker leaves the working directory alone, because
    // relative paths are resolved against it.
    const QString directory = QDir::currentPath();
    control<QPushButton>(&dialog, "IDC_CONVERT")->click();
    QCOMPARE(user.pickerCalls, 1);
    QVERIFY(user.errors.empty());
    QVERIFY(!dialog.isBusy());
    QCOMPARE(control<QLabel>(&dialog, "IDC_STATUS")->text(),
             utf8("変換ボタンを押してファイルを選択して下さい"));
    QVERIFY(control<QPushButton>(&dialog, "IDC_CONVERT")->isEnabled());
    QVERIFY(!control<QPushButton>(&dialog, "IDC_ABORT")->isEnabled());
    QCOMPARE(QDir::currentPath(), directory);
  }

  void pickerFailureShowsItsErrorWithoutOwner() {
    ScriptedUser user;
    user.failPicker();
    MainDialog dialog;
    control<QPushButton>(&dialog, "IDC_CONVERT")->click();
    QCOMPARE(user.errors.size(), size_t{1});
    // The first member of a recorded error tells whether the box had an owner window, the second
    // is its text. A picker failure is shown without an owner, the memory shortage tested further
    // down with one.
    QCOMPARE(user.errors[0].first, false);
    QCOMPARE(user.errors[0].second, utf8("GetOpenFileNameがエラーを起こしました。"));
    QVERIFY(!dialog.isBusy());
    QVERIFY(control<QPushButton>(&dialog, "IDC_CONVERT")->isEnabled());
  }

  void selectionLongerThanThePickerBufferIsAPickerFailure() {
    ScriptedUser user;
    QStringList files;
    // 200 names of 200 characters: about 40000 bytes, over the 32767 the
    // picker can return.
    for (int i = 0; i < 200; ++i)
      files.append(QStringLiteral("/tmp/%1%2").arg(i, 3, 10, QChar('0')).arg(QString(197, 'n')));
    // Each name is three digits and 197 times the letter n, 200 characters. With one terminating
    // byte apiece that makes 200 * 201 = 40200 bytes, before the directory is counted. The files
    // are not created: the length of the selection is what counts.
    user.pick(files);
    MainDialog dialog;
    control<QPushButton>(&dialog, "IDC_CONVERT")->click();
    QCOMPARE(user.errors.size(), size_t{1});
    QCOMPARE(user.errors[0].second, utf8("GetOpenFileNameがエラーを起こしました。"));
    QVERIFY(!dialog.isBusy());
  }

  void memoryShortageAtConvertShowsTheMemoryBoxBeforeThePicker() {
    ScriptedUser user;
    user.pick({QStringLiteral("/tmp/never-opened.pak")});
    MainDialog dialog;
    // Failures are on only around the click. The dialog is built before and the checks come after
    // the reset, so it is the convert command that meets the shortage.
    allocation_faults::failFrom(0);
    control<QPushButton>(&dialog, "IDC_CONVERT")->click();
    allocation_faults::reset();
    // A file was ready to be picked, yet the picker was not asked: the command finds the shortage
    // before it opens anything.
    QCOMPARE(user.pickerCalls, 0);
    QCOMPARE(user.errors.size(), size_t{1});
    QCOMPARE(user.errors[0].first, true);
    QCOMPARE(user.errors[0].second, utf8("必要なメモリが確保できませんでした"));
    QVERIFY(!dialog.isBusy());
    QCOMPARE(control<QLabel>(&dialog, "IDC_STATUS")->text(),
             utf8("変換ボタンを押してファイルを選択して下さい"));
  }

  void saveLogWritesNewestFirstWithCrLfBesideTheExecutable() {
    ScriptedUser user;
    MainDialog dialog;
    Binding binding(dialog);
    for (const char* line : {"最初の行", "second", "最後の行"}) {
      logText(binding, cp932(line).c_str(), nullptr);
    }
    control<QPushButton>(&dialog, "IDC_SAVE_LOG")->click();
    QVERIFY(user.errors.empty());
    // Compared as raw bytes, so the CR LF endings and the UTF-8 encoding count, and a byte order
    // mark at the start would fail the test. The order is that of the list on screen.
    QCOMPARE(readAll(expectedLogFile()), utf8("最後の行\r\nsecond\r\n最初の行\r\n").toUtf8());
  }

  void savingAnEmptyLogReplacesTheFileWithAnEmptyOne() {
    ScriptedUser user;
    {
      // The inner block closes the file, and so flushes its text to disk, before the dialog writes
      // to the same path.
      QFile old(expectedLogFile());
      QVERIFY(old.open(QIODevice::WriteOnly));
      old.write("an older log\r\n");
    }
    MainDialog dialog;
    control<QPushButton>(&dialog, "IDC_SAVE_LOG")->click();
    QVERIFY(user.errors.empty());
    // An empty result means that the file exists with nothing in it; had saving removed it,
    // readAll would return its marker text.
    QCOMPARE(readAll(expectedLogFile()), QByteArray());
  }

  void saveLogReportsAFileThatCannotBeOpened() {
    ScriptedUser user;
    // A directory in the log file's place cannot be opened for writing.
    QVERIFY(QDir().mkdir(expectedLogFile()));
    MainDialog dialog;
    control<QPushButton>(&dialog, "IDC_SAVE_LOG")->click();
    // Removed before the checks, because a failing one returns at once and cleanup() cannot delete
    // a directory with QFile::remove. Left behind, it would block the log file for the later
    // tests.
    QDir().rmdir(expectedLogFile());
    QCOMPARE(user.errors.size(), size_t{1});
    QCOMPARE(user.errors[0].second, utf8("ファイルが開けませんでした"));
  }

  void clearLogEmptiesTheList() {
    MainDialog dialog;
    Binding binding(dialog);
    logText(binding, "one", nullptr);
    logText(binding, "two", "name");
    control<QPushButton>(&dialog, "IDC_CLEAR_LOG")->click();
    QCOMPARE(logLines(dialog).size(), 0);
  }

  // An extension starts at the last dot after the last separator, and the suffix replaces it.
  // "/opt/tool.tar.gz" loses ".gz" and becomes "/opt/tool.tar_log.txt", while the dot in
  // "/opt/v1.2/tool" belongs to a directory and cuts nothing.
  void logFileSuffix_data() {
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("log");
    QTest::newRow("extension replaced") << "C:/tools/tool.exe"
                                        << "C:/tools/tool_log.txt";
    QTest::newRow("no extension") << "/usr/bin/miroha-gui"
                                  << "/usr/bin/miroha-gui_log.txt";
    QTest::newRow("dot in a directory only") << "/opt/v1.2/tool"
                                             << "/opt/v1.2/tool_log.txt";
    QTest::newRow("last dot counts") << "/opt/tool.tar.gz"
                                     << "/opt/tool.tar_log.txt";
    QTest::newRow("trail byte 0x5C is no separator") << "/opt/表.exe"
                                                     << "/opt/表_log.txt";
  }

  void logFileSuffix() {
    QFETCH(QString, module);
    QFETCH(QString, log);
    std::string path = platform::toInternal(module.toUtf8().constData());
    // The suffix is written in place, so the buffer needs room for it. The worst case is a path
    // without an extension, which grows by the 8 characters of "_log.txt"; the terminating zero
    // then falls on the string's own terminator.
    path.resize(path.size() + 8, '\0');
    applyLogFileSuffix(path.data());
    // c_str() is read up to the first zero byte, so padding left over after a replaced extension
    // does not enter the comparison.
    QCOMPARE(QString::fromStdString(platform::toNative(path.c_str())), log);
  }

  // The same rule for the extension as above, but on a native path and with the directory left out
  // of the result.
  void logFileNameFollowsTheExecutable_data() {
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("name");
    QTest::newRow("no extension") << "/usr/bin/miroha-gui"
                                  << "miroha-gui_log.txt";
    QTest::newRow("extension replaced") << "/opt/tool.exe"
                                        << "tool_log.txt";
    QTest::newRow("dot in a directory only") << "/opt/v1.2/tool"
                                             << "tool_log.txt";
    QTest::newRow("trail byte 0x5C") << utf8("/opt/表.exe") << utf8("表_log.txt");
  }

  void logFileNameFollowsTheExecutable() {
    QFETCH(QString, executable);
    QFETCH(QString, name);
    QCOMPARE(logFileName(executable), name);
  }

  void documentsFolderIsReadLikeXdgUserDir_data() {
    QTest::addColumn<QString>("userDirs");
    QTest::addColumn<QString>("documents");
    QTest::newRow("below home") << "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"
                                << "/home/u/Documents";
    // The closing slash is dropped from the value.
    QTest::newRow("absolute") << "XDG_DOCUMENTS_DIR=\"/srv/docs/\""
                              << "/srv/docs";
    QTest::newRow("among others, comments and blanks")
        << "# written by xdg-user-dirs-update\n\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
           "  XDG_DOCUMENTS_DIR=\"$HOME/書類\"  \nXDG_MUSIC_DIR=\"$HOME/Music\"\n"
        << utf8("/home/u/書類");
    QTest::newRow("the last line wins")
        << "XDG_DOCUMENTS_DIR=\"$HOME/old\"\nXDG_DOCUMENTS_DIR=\"$HOME/new\"\n"
        << "/home/u/new";
    // Without the C++ escapes the file reads "$HOME/a \"b\" \$c". The backslashes before the
    // quotes and the dollar sign are removed, and an escaped dollar sign stays a plain character.
    QTest::newRow("escapes undone") << "XDG_DOCUMENTS_DIR=\"$HOME/a \\\"b\\\" \\$c\""
                                    << "/home/u/a \"b\" $c";
    // Without its closing slash the value is the home directory itself, which counts as having no
    // documents folder, so the result is empty.
    QTest::newRow("home itself means none") << "XDG_DOCUMENTS_DIR=\"$HOME/\"" << QString();
    QTest::newRow("relative value is ignored") << "XDG_DOCUMENTS_DIR=\"Documents\"" << QString();
    QTest::newRow("commented out") << "#XDG_DOCUMENTS_DIR=\"$HOME/Documents\"" << QString();
    QTest::newRow("no such line") << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"" << QString();
    QTest::newRow("empty file") << "" << QString();
  }

  void documentsFolderIsReadLikeXdgUserDir() {
    QFETCH(QString, userDirs);
    QFETCH(QString, documents);
    // The home directory is passed in and replaces $HOME, so the result does not depend on the
    // account that runs the test.
    QCOMPARE(documentsDirectoryFrom(userDirs, "/home/u"), documents);
  }

  void writableExecutableDirectoryKeepsOutputAndLogBesideIt() {
    const UserFolders folders{"/home/u", "/home/u/.config", "/home/u/.local/state"};
    const QString unpacked = "/home/u/tools/miroha";
    // Whether a directory can be written is asked through a function, so no real folders or
    // permissions are needed. This one says yes to the program's own directory alone.
    const OutputLocation beside = chooseOutputLocation(
        unpacked + "/miroha-gui", folders,
        [&](const QString& directory) { return directory == unpacked; }, "/usr/local/bin");
    QVERIFY(beside.besideExecutable);
    QVERIFY(beside.logBesideExecutable);
    QCOMPARE(beside.outputDirectory, unpacked);
    QCOMPARE(beside.logFile, unpacked + "/miroha-gui_log.txt");
    const OutputLocation away = chooseOutputLocation(
        unpacked + "/miroha-gui", folders, [](const QString&) { return false; }, "/usr/local/bin");
    QVERIFY(!away.besideExecutable);
    QVERIFY(!away.logBesideExecutable);
    // The folder in the user's home has a fixed name; it is not taken from the program's
    // directory, as the rows of the next test show with "/usr/bin". The log goes below the state
    // folder instead, separate from the output.
    QCOMPARE(away.outputDirectory, QStringLiteral("/home/u/miroha"));
    QCOMPARE(away.logFile, QStringLiteral("/home/u/.local/state/miroha/miroha-gui_log.txt"));
  }

  // Installed in /usr/bin and run as root, the program wrote beside itself
  // and left its output there after the package was removed. Rows: the
  // program's directory, the configured prefix's bin, and whether it counts
  // as installed (then it writes to the user's folders even where it could
  // write beside itself).
  void installedProgramsNeverWriteBesideThemselves_data() {
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("prefixBin");
    QTest::addColumn<bool>("installed");
    QTest::newRow("the system's programs") << "/usr/bin" << "/usr/local/bin" << true;
    QTest::newRow("the configured prefix") << "/srv/apps/bin" << "/srv/apps/bin" << true;
    // Doubled and closing slashes must not matter: "/srv/apps//bin/" is tidied to the program's
    // own directory before the two are compared.
    QTest::newRow("the prefix, written untidily") << "/srv/apps/bin" << "/srv/apps//bin/" << true;
    QTest::newRow("below /opt") << "/opt/miroha/bin" << "/usr/local/bin" << true;
    QTest::newRow("below /usr/local") << "/usr/local/bin" << "/home/u/.local/bin" << true;
    QTest::newRow("/usr itself") << "/usr" << "" << true;
    // A bare test for text beginning with "/usr" would take this directory for an installed one.
    // The match has to end at a separator or at the end of the path.
    QTest::newRow("a name that only begins like /usr") << "/usrdata/bin" << "" << false;
    QTest::newRow("a build folder") << "/home/u/src/miroha/build/bin" << "/usr/local/bin" << false;
    QTest::newRow("an unpacked copy") << "/home/u/miroha-0.1" << "/usr/local/bin" << false;
    // Of the configured prefix it is the bin directory that counts, not everything beside it.
    QTest::newRow("a sibling of the prefix's bin") << "/srv/apps/sbin" << "/srv/apps/bin" << false;
  }

  void installedProgramsNeverWriteBesideThemselves() {
    QFETCH(QString, directory);
    QFETCH(QString, prefixBin);
    QFETCH(bool, installed);
    QCOMPARE(isInstalledProgramDirectory(directory, prefixBin), installed);
    const UserFolders folders{"/home/u", "/home/u/.config", "/home/u/.local/state"};
    // Writable, as everything is for root.
    const OutputLocation location = chooseOutputLocation(
        directory + "/miroha-gui", folders, [](const QString&) { return true; }, prefixBin);
    // Every directory is reported as writable here, so the place can depend only on the installed
    // rule, which has been checked by itself just above.
    QCOMPARE(location.besideExecutable, !installed);
    QCOMPARE(location.outputDirectory, installed ? QStringLiteral("/home/u/miroha") : directory);
  }

  void theInstalledRuleSeesThroughLinks() {
    miroha::testing::TempDir root;
    const std::string real = root.native("prefix/bin");
    QVERIFY(QDir().mkpath(q(real)));
    QVERIFY(symlink(real.c_str(), root.native("link").c_str()) == 0);
    // Both directions are tried, the link as the prefix and the link as the program's directory,
    // so both arguments have to be resolved. The directory and the link really exist, since links
    // can be followed only on disk.
    QVERIFY(isInstalledProgramDirectory(q(real), q(root.native("link"))));
    QVERIFY(isInstalledProgramDirectory(q(root.native("link")), q(real)));
  }

  void explorerSelectionRoundTripsThroughTheFileList_data() {
    QTest::addColumn<QStringList>("files");
    QTest::newRow("one file") << QStringList{"/data/a.pak"};
    QTest::newRow("two files in one directory") << QStringList{"/data/a.pak", "/data/b.pak"};
    // The root already ends in a separator; joining directory and name must not add a second one.
    QTest::newRow("files in the root") << QStringList{"/a.pak", "/b.pak"};
    // One shared directory followed by bare names cannot describe these two files, yet both full
    // paths must come back.
    QTest::newRow("different directories") << QStringList{"/data/x/a.pak", "/data/y/b.pak"};
    // "/data/ab" is the beginning of the text "/data/abc" but not a parent of it. Comparing
    // characters instead of whole directory names would cut the second path in the wrong place.
    QTest::newRow("directory that prefixes another")
        << QStringList{"/data/ab/a.pak", "/data/abc/b.pak"};
    QTest::newRow("Japanese and trail byte 0x5C")
        << QStringList{utf8("/データ/表.pak"), utf8("/データ/画像.grp")};
  }

  void explorerSelectionRoundTripsThroughTheFileList() {
    QFETCH(QStringList, files);
    char buffer[1024];
    QVERIFY(writeExplorerSelection(files, buffer, sizeof(buffer)));
    FileList list;
    // The list has to be initialised before it is parsed into and released at the end of the test.
    initFileList(&list);
    QVERIFY(parseFileSelection(&list, buffer));
    // A wrong count returns here, so the loop below cannot index past the end of `files`.
    QCOMPARE(fileListCount(&list), static_cast<uint32_t>(files.size()));
    for (uint32_t i = 0; i < fileListCount(&list); ++i) {
      // Each call hands over a path that the caller has to free; MemPtr does so at the end of
      // every turn, also when a comparison fails.
      MemPtr<char> path(fileListPath(&list, i));
      QCOMPARE(QString::fromStdString(platform::toNative(path.get())), files[i]);
    }
    releaseFileList(&list);
  }

  void explorerSelectionRefusesWhatDoesNotFit() {
    char buffer[16];
    // Filled with a letter so that the zero found below at the start must have been written by the
    // refusing call: a refused selection leaves an empty text, not half a path.
    std::memset(buffer, 'x', sizeof(buffer));
    // "\data\a.pak" is 11 bytes; with its NUL and the empty text 13.
    QVERIFY(writeExplorerSelection({"/data/a.pak"}, buffer, 13));
    // One byte short of the 13 needed: the path and its NUL fit, the closing empty text does not.
    QVERIFY(!writeExplorerSelection({"/data/a.pak"}, buffer, 12));
    QCOMPARE(buffer[0], '\0');
    // An empty selection is refused even though the buffer has room.
    QVERIFY(!writeExplorerSelection({}, buffer, sizeof(buffer)));
  }

  void closingWhileIdleClosesTheWindowAndQuitsTheProgram() {
    ScriptedUser user;
    MainDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Delayed until the event loop runs. Closing before exec() would ask the program to quit while
    // there is no loop to end, and exec() would then run on.
    QTimer::singleShot(0, &dialog, [&] { dialog.close(); });
    QTimer hang;  // ends the loop with 1 only if closing does not quit
    hang.setSingleShot(true);
    connect(&hang, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    hang.start(5000);
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!dialog.isVisible());
    // With its events closed the window starts nothing more.
    control<QPushButton>(&dialog, "IDC_CONVERT")->click();
    QCOMPARE(user.pickerCalls, 0);
  }
};

// Creates the QApplication that widgets need and runs the test class. The generated include that
// follows is required because a Q_OBJECT class is defined in a source file here, not in a header.
QTEST_MAIN(DialogTest)
#include "dialog_test.moc"
