// View → Translation through the real window (offscreen): a catalogue that
// `miroha text export` wrote, translated, opened beside the archive shows
// each text entry's lines with their translations (a nested archive's
// entries too, a merge's fuzzy guess set apart), read-only; an entry the
// catalogue has no lines of shows none, and a file that is no catalogue
// says why.
#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QTableWidget>
#include <QTest>
#include <string>

#include "browser_fixtures.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "ui/browser/browser_texts.h"
#include "ui/browser/browser_window.h"
#include "ui/browser/translation_view.h"
#include "ui_fixtures.h"

using namespace miroha::ui::browser;
using namespace miroha::ui::browser::testing;
using miroha::testing::runProcess;
using miroha::testing::TempDir;

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// Every msgstr of `po` set to "EN " and its msgid, and the unit of
// `fuzzyContext` marked fuzzy, as a translator's tool and a merge would.
std::string translated(const std::string& po, const std::string& fuzzyContext) {
  std::string out;
  std::string source;
  bool fuzzy = false;
  size_t at = 0;
  while (at < po.size()) {
    const size_t end = po.find('\n', at);
    const std::string line = po.substr(at, end - at);
    at = end + 1;
    if (line == "msgctxt \"" + fuzzyContext + "\"") {
      out += "#, fuzzy\n";
      fuzzy = true;
    }
    if (line.starts_with("msgid \"")) source = line.substr(7, line.size() - 8);
    if (line == "msgstr \"\"" && !source.empty()) {
      out += "msgstr \"" + std::string(fuzzy ? "GUESS " : "EN ") + source + "\"\n";
      fuzzy = false;
      continue;
    }
    out += line + "\n";
  }
  return out;
}

QStringList column(QTableWidget* table, int index) {
  QStringList cells;
  for (int row = 0; row < table->rowCount(); ++row) cells << table->item(row, index)->text();
  return cells;
}

}  // namespace

class TranslationViewTest : public QObject {
  Q_OBJECT

 private:
  TempDir scratch_;
  TempDir settings_;
  std::string archive_;
  std::string po_;

 private slots:
  void initTestCase() {
    qputenv("XDG_CONFIG_HOME", settings_.path().c_str());
    qputenv("XDG_CACHE_HOME", settings_.native("cache").c_str());
    archive_ = scratch_.native("game.pak");
    writeNestedArchive(archive_, scratch_.path());
    const auto exported =
        runProcess(mirohaProgram(), {"text", "export", "-o", scratch_.native("all.po"), archive_});
    // The archive's damaged nested archive is said so (exit status 1); the
    // rest is written.
    QVERIFY2(exported.exitStatus == 1 && q(exported.err).contains(QStringLiteral("broken.pak")),
             exported.err.c_str());
    QFile file(q(scratch_.native("all.po")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    po_ = scratch_.native("game.po");
    QFile out(q(po_));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(QByteArray::fromStdString(
        translated(std::string(bytes.constData(), bytes.size()), "sub.pak/readme.txt")));
  }

  void showsEachTextEntrysLinesWithTheirTranslations() {
    BrowserWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.openFiles({q(archive_)});
    QVERIFY(waitUntil([&] { return window.openingFiles() == 0; }));
    QVERIFY(identifyEverything(window));

    auto* dock = window.findChild<QDockWidget*>(QStringLiteral("translationDock"));
    auto* table = window.findChild<QTableWidget*>(QStringLiteral("translationTable"));
    auto* status = window.findChild<QLabel*>(QStringLiteral("translationStatus"));
    auto* action = window.findChild<QAction*>(QStringLiteral("actionTranslation"));
    QVERIFY(dock && table && status && action);
    QVERIFY(!dock->isVisible());
    miroha::ui::testing::ScriptedUser user;
    user.pick({q(po_)});
    action->trigger();
    QVERIFY(!user.lastQuestion.several);
    QCOMPARE(user.lastQuestion.title, browserText("browser.translation.pick"));
    QVERIFY(dock->isVisible());
    QCOMPARE(dock->windowTitle(), browserText("browser.translation.title-file", {"game.po"}));

    // The script: its three lines, each with its translation.
    QVERIFY(preview(window, "script/op.txt"));
    const QStringList lines =
        scriptText().split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
    QCOMPARE(column(table, 0), (QStringList{"1", "2", "3"}));
    QCOMPARE(column(table, 1), lines);
    QStringList expected;
    for (const QString& line : lines) expected << QStringLiteral("EN ") + line;
    QCOMPARE(column(table, 2), expected);
    QCOMPARE(status->text(), browserText("browser.translation.lines", {"3", "3"}));
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);

    // An entry of the nested archive, whose translation is a merge's guess:
    // shown apart and not counted.
    QVERIFY(preview(window, "sub.pak/readme.txt"));
    QCOMPARE(table->rowCount(), 1);
    QVERIFY(table->item(0, 2)->text().startsWith(QStringLiteral("GUESS ")));
    QVERIFY(table->item(0, 2)->font().italic());
    QCOMPARE(status->text(), browserText("browser.translation.lines", {"1", "0"}));

    // What is no text has no lines.
    QVERIFY(preview(window, "data/blob.bin"));
    QCOMPARE(table->rowCount(), 0);
    QCOMPARE(status->text(), browserText("browser.translation.none"));

    // A file that is no catalogue says why and shows nothing.
    const std::string broken = scratch_.native("broken.po");
    QFile out(q(broken));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("msgid \"a\"\nmsgstr \"b\n");
    out.close();
    user.pick({q(broken)});
    action->trigger();
    QVERIFY(status->text().contains(q(broken)));
    QCOMPARE(table->rowCount(), 0);
    QVERIFY(preview(window, "script/op.txt"));
    QCOMPARE(table->rowCount(), 0);
  }
};

QTEST_MAIN(TranslationViewTest)
#include "browser_translation_test.moc"
