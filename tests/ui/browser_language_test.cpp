// The browser's texts: every key of its table has the Japanese original in
// po/ja.po and an English text in po/en.po with the same values to fill, and
// the window (and the dialog's Browse button) shows no Japanese under an
// English locale and exactly the originals under a Japanese one.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <clocale>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "i18n/localization.h"
#include "support/catalogue_file.h"
#include "ui/browser/archive_model.h"
#include "ui/browser/browser_texts.h"
#include "ui/browser/browser_window.h"
#include "ui/main_dialog.h"

using namespace miroha::ui::browser;

namespace {

// Reads from the source tree fixed at build time, so the cases see the catalogues as they are
// written there and not an installed copy.
std::map<std::string, std::string> readCatalogue(const std::string& name) {
  return miroha::testing::readCatalogueFile(std::string(MIROHA_SOURCE_TREE) + "/po/" + name);
}

// The ranges are CJK punctuation with the kana, the common ideographs, and the full-width and
// half-width forms. A lone "、" (U+3001) therefore counts as Japanese, while the "…" (U+2026) of
// "Browse…" does not.
bool hasJapanese(const QString& text) {
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if ((u >= 0x3000 && u <= 0x30FF) || (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xFF00 && u <= 0xFFEF)) {
      return true;
    }
  }
  return false;
}

// Every text the window shows of its own, the paths left out.
QStringList windowTexts(BrowserWindow& window) {
  // The title and the placeholder are added by hand, since the searches for child objects below do
  // not reach them.
  QStringList texts{window.windowTitle(), window.filterField()->placeholderText()};
  for (QAction* action : window.findChildren<QAction*>()) {
    // A text that begins with a slash is taken for a path. Paths are not translated and may hold
    // Japanese under any locale.
    if (!action->text().startsWith('/')) texts.append(action->text());
  }
  for (QMenu* menu : window.menuBar()->findChildren<QMenu*>()) texts.append(menu->title());
  for (QLabel* label : window.findChildren<QLabel*>()) {
    if (!label->text().startsWith('/')) texts.append(label->text());
  }
  for (QToolButton* button : window.findChildren<QToolButton*>()) texts.append(button->text());
  for (QPushButton* button : window.findChildren<QPushButton*>()) texts.append(button->text());
  for (QComboBox* box : window.findChildren<QComboBox*>()) {
    // Every choice of a box is taken, not just the current one, so an untranslated item further
    // down is found too.
    for (int i = 0; i < box->count(); ++i) texts.append(box->itemText(i));
  }
  for (int column = 0; column < columnCount; ++column) {
    texts.append(window.model()->headerData(column, Qt::Horizontal).toString());
  }
  // Buttons and labels without text leave empty strings. Dropping them makes the size of the list
  // a count of real texts.
  texts.removeAll(QString());
  return texts;
}

// Sets the locale from `locale` (as LC_ALL) for the catalogues.
bool useLocale(const char* locale) {
  // LC_ALL overrides the other LC_ variables and LANG, so the tester's own environment does not
  // matter.
  setenv("LC_ALL", locale, 1);
  // gettext prefers LANGUAGE even to LC_ALL, so a value left there would choose the catalogue
  // instead.
  unsetenv("LANGUAGE");
  miroha::i18n::initLocalization();
  // With a null pointer setlocale only reports the locale in force. When the one asked for is not
  // installed the names differ, and the caller gets false.
  return std::string(std::setlocale(LC_MESSAGES, nullptr)) == locale;
}

}  // namespace

// The locale belongs to the whole process, so each case that shows texts sets its own before it
// builds a window or asks for a text, and does not rely on the order of the cases.
class BrowserLanguageTest : public QObject {
  Q_OBJECT

 private slots:
  void everyKeyHasItsOriginalAndAnEnglishText() {
    const auto japanese = readCatalogue("ja.po");
    const auto english = readCatalogue("en.po");
    const auto keys = readCatalogue("miroha.pot");
    std::set<std::string> seen;
    for (const miroha::TextRow& text : browserTexts().rows()) {
      const std::string key = text.key;
      // insert() reports false for a key already there, so a key listed twice in the table fails
      // here. The set also serves the reverse check after this loop.
      QVERIFY2(seen.insert(key).second, text.key);
      // Searching backwards from position 0 can match only at the start, which makes this a prefix
      // test. The reverse check finds the browser's keys by the same prefix.
      QVERIFY2(key.rfind("browser.", 0) == 0, text.key);
      QVERIFY2(keys.contains(key), text.key);
      QVERIFY2(japanese.contains(key) && japanese.at(key) == text.original, text.key);
      QVERIFY2(english.contains(key) && !english.at(key).empty(), text.key);
      QVERIFY2(!hasJapanese(QString::fromStdString(english.at(key))), text.key);
      // A value that one language fills and the other leaves out would be lost or left unfilled in
      // the window, so both texts must name the same ones.
      QVERIFY2(miroha::testing::templatePlaceholders(english.at(key)) ==
                   miroha::testing::templatePlaceholders(text.original), text.key);
    }
    // Nothing in the catalogues that the table lost.
    for (const auto* catalogue : {&japanese, &english, &keys}) {
      for (const auto& [key, value] : *catalogue) {
        // The catalogues may hold keys of other tables as well; only those with the browser's
        // prefix must be in this one.
        if (key.rfind("browser.", 0) == 0) QVERIFY2(seen.contains(key), key.c_str());
      }
    }
  }

  void englishLocalesShowNoJapanese() {
    QVERIFY2(useLocale("en_US.UTF-8"), "en_US.UTF-8 is not installed: run scripts/setup.sh");
    BrowserWindow window;
    const QStringList texts = windowTexts(window);
    // Guards the loop below, which would pass on an empty list without having checked anything.
    QVERIFY(texts.size() > 30);
    for (const QString& text : texts) QVERIFY2(!hasJapanese(text), qPrintable(text));
    QVERIFY(texts.contains(QStringLiteral("Extract selected")));
    // Extracting as stored says what it works on: the selection.
    QVERIFY(texts.contains(QStringLiteral("Extract selected as stored")));
    // Found by object name, which stays the same whatever language the text is in.
    QAction* stored = window.findChild<QAction*>(QStringLiteral("actionExtractStored"));
    QVERIFY(stored != nullptr);
    // Tooltips are not among the texts windowTexts gathers, so this one is checked by itself.
    QVERIFY2(stored->toolTip().contains(QStringLiteral("selected")), qPrintable(stored->toolTip()));
    miroha::ui::MainDialog dialog;
    QCOMPARE(dialog.findChild<QPushButton*>(QStringLiteral("IDC_BROWSE"))->text(),
             QStringLiteral("Browse…"));
  }

  // The sound's channels and the translated lines are counted in the
  // language's plural forms: English two, Japanese one.
  void countsTakeTheFormsOfTheLanguage() {
    struct Case {
      uint64_t count;
      const char* english;
    };
    const Case cases[] = {{0, "0 channels"}, {1, "1 channel"}, {2, "2 channels"}, {5, "5 channels"}};
    QVERIFY2(useLocale("en_US.UTF-8"), "en_US.UTF-8 is not installed: run scripts/setup.sh");
    for (const Case& c : cases) {
      const QString n = QString::number(c.count);
      // The count goes in twice: as a number it picks the plural form, and as the text `n` it
      // fills the template.
      const QString info = browserText("browser.sound.info", c.count,
                                       {QStringLiteral("0:01"), QStringLiteral("44100"), n,
                                        QStringLiteral("16")});
      QCOMPARE(info, QStringLiteral("Length 0:01, 44100 Hz, %1, 16 bits").arg(QLatin1String(c.english)));
    }
    QCOMPARE(browserText("browser.translation.lines", 1, {QStringLiteral("1"), QStringLiteral("1")}),
             QStringLiteral("1 of 1 line translated"));
    // The first value is the total and the second the translated lines. The form follows the
    // total, so 2 of 5 takes "lines", and 1 of 1 above takes "line".
    QCOMPARE(browserText("browser.translation.lines", 5, {QStringLiteral("5"), QStringLiteral("2")}),
             QStringLiteral("2 of 5 lines translated"));
    // The status bar's totals count entries and bytes each on its own.
    const auto totals = [](uint64_t entries, uint64_t bytes) {
      // One text can follow only one count, so each part is worded with its own count and the
      // finished parts are joined by a third text. That is how 1 and 5 give "1 entry, 5 bytes".
      return browserText("browser.status.totals",
                         {browserText("browser.status.entries", entries,
                                      {QString::number(entries)}),
                          browserText("browser.count.bytes", bytes, {QString::number(bytes)})});
    };
    QCOMPARE(totals(1, 1), QStringLiteral("1 entry, 1 byte"));
    QCOMPARE(totals(1, 5), QStringLiteral("1 entry, 5 bytes"));
    QCOMPARE(totals(0, 2), QStringLiteral("0 entries, 2 bytes"));
    // The locale changes in the middle of the case: the same lambda must now answer in Japanese,
    // with no window built in between.
    QVERIFY2(useLocale("ja_JP.UTF-8"), "ja_JP.UTF-8 is not installed: run scripts/setup.sh");
    QCOMPARE(totals(1, 5), QStringLiteral("エントリ 1 個、5 バイト"));
    // The same four counts, 0, 1, 2 and 5, now differ only in the number filled in, as Japanese
    // has a single form.
    for (const Case& c : cases) {
      const QString n = QString::number(c.count);
      QCOMPARE(browserText("browser.sound.info", c.count,
                           {QStringLiteral("0:01"), QStringLiteral("44100"), n, QStringLiteral("16")}),
               QStringLiteral("長さ 0:01、44100 Hz、%1 チャンネル、16 ビット").arg(n));
    }
  }

  void japaneseLocalesShowTheOriginals() {
    QVERIFY2(useLocale("ja_JP.UTF-8"), "ja_JP.UTF-8 is not installed: run scripts/setup.sh");
    BrowserWindow window;
    const QStringList texts = windowTexts(window);
    for (const char* key : {"browser.action.extract-selected", "browser.action.convert-all",
                            "browser.action.extract-stored", "browser.action.open-folder",
                            "browser.column.name", "browser.settings.level"}) {
      // The expected text comes from the table itself, so rewording an original needs no change
      // here.
      const miroha::TextRow* row = browserTexts().find(key);
      QVERIFY2(row != nullptr, key);
      // The list is searched for a whole text, so an original that is merely part of a longer
      // label does not count.
      QVERIFY2(texts.contains(QString::fromUtf8(row->original)), key);
    }
    // The picture formats are worded from the encoder table's labels.
    QVERIFY(texts.contains(QStringLiteral("アルファ付きのみPNG")));
    QVERIFY(texts.contains(QStringLiteral("すべてBMP")));
    miroha::ui::MainDialog dialog;
    QCOMPARE(dialog.findChild<QPushButton*>(QStringLiteral("IDC_BROWSE"))->text(),
             QStringLiteral("中を見る…"));
  }

  // Runs after the last case, even when one failed.
  void cleanupTestCase() { useLocale("C"); }
};

QTEST_MAIN(BrowserLanguageTest)
#include "browser_language_test.moc"
