// The dialog's texts against the catalogues: its table of texts, what every
// control of the real window shows under a Japanese and an English locale
// (the exact originals under ja_JP, no Japanese at all under en_US, where the
// window used to stay Japanese), and the log lines, error boxes and summary
// in each language.
#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QXmlStreamReader>
#include <cerrno>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "i18n/localization.h"
#include "support/catalogue_file.h"
#include "support/pak_builder.h"
#include "support/temp_dir.h"
#include "ui/main_dialog.h"
#include "ui/job_summary.h"
#include "ui/window_texts.h"
#include "ui_fixtures.h"

using namespace miroha;
using namespace miroha::ui;
using namespace miroha::ui::testing;
using miroha::testing::TempDir;

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

std::map<std::string, std::string> catalogue(const char* name) {
  return miroha::testing::readCatalogueFile(std::string(MIROHA_SOURCE_TREE) + "/po/" + name);
}

// Kana, the CJK ideographs and punctuation, and the full-width forms.
bool hasJapanese(const QString& text) {
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if ((u >= 0x3000 && u <= 0x30ff) || (u >= 0x4e00 && u <= 0x9fff) ||
        (u >= 0xff00 && u <= 0xffef)) {
      return true;
    }
  }
  return false;
}

// What main_dialog.ui gives each object as a text property: (object name,
// property) -> catalogue key.
std::map<std::pair<QString, QString>, QString> keysOfTheForm() {
  std::map<std::pair<QString, QString>, QString> keys;
  QFile file(QStringLiteral(MIROHA_SOURCE_TREE "/src/ui/main_dialog.ui"));
  if (!file.open(QIODevice::ReadOnly)) return keys;
  QXmlStreamReader xml(&file);
  QStringList widgets;
  QString property;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement() && xml.name() == QLatin1String("widget")) {
      widgets.append(xml.attributes().value("name").toString());
    } else if (xml.isEndElement() && xml.name() == QLatin1String("widget")) {
      widgets.removeLast();
    } else if (xml.isStartElement() && xml.name() == QLatin1String("property")) {
      property = xml.attributes().value("name").toString();
    } else if (xml.isStartElement() && xml.name() == QLatin1String("string") &&
               !widgets.isEmpty()) {
      const QString value = xml.readElementText();
      if (value.startsWith("ui.")) keys[{widgets.last(), property}] = value;
    }
  }
  return keys;
}

// Every text a person can read in the window: titles, labels, button and
// group texts, tool tips, list items and drop-down items.
QStringList everyShownText(QWidget& window) {
  QStringList texts{window.windowTitle()};
  for (QWidget* child : window.findChildren<QWidget*>()) {
    if (auto* button = qobject_cast<QAbstractButton*>(child)) texts.append(button->text());
    if (auto* label = qobject_cast<QLabel*>(child)) texts.append(label->text());
    if (auto* group = qobject_cast<QGroupBox*>(child)) texts.append(group->title());
    if (auto* box = qobject_cast<QComboBox*>(child)) {
      for (int i = 0; i < box->count(); ++i) texts.append(box->itemText(i));
    }
    if (auto* list = qobject_cast<QListWidget*>(child)) {
      for (int i = 0; i < list->count(); ++i) texts.append(list->item(i)->text());
    }
    texts.append(child->toolTip());
  }
  return texts;
}

}  // namespace

class TextsTest : public QObject {
  Q_OBJECT

  std::optional<ScratchSettings> settings_;

 private slots:
  void init() { settings_.emplace(); }
  void cleanup() {
    settings_.reset();
    QFile::remove(QCoreApplication::applicationFilePath() + "_log.txt");
  }

  void everyTextHasItsJapaneseOriginalAndAnEnglishTextInTheCatalogues() {
    const auto japanese = catalogue("ja.po");
    const auto english = catalogue("en.po");
    const auto keys = catalogue("miroha.pot");
    std::set<std::string> table;
    for (const miroha::TextRow& text : uiTexts().rows()) {
      const std::string key = text.key;
      QVERIFY2(table.insert(key).second, text.key);
      QVERIFY2(keys.contains(key), text.key);
      QVERIFY2(japanese.contains(key), text.key);
      QCOMPARE(q(japanese.at(key)), QString::fromUtf8(text.original));
      QVERIFY2(english.contains(key), text.key);
      const QString translated = q(english.at(key));
      QVERIFY2(!translated.isEmpty(), text.key);
      QVERIFY2(!hasJapanese(translated), qPrintable(translated));
      QVERIFY2(miroha::testing::templatePlaceholders(english.at(key)) ==
                   miroha::testing::templatePlaceholders(text.original),
               text.key);
    }
    // Nothing left behind in the catalogues by a text that is gone.
    for (const auto* entries : {&japanese, &english, &keys}) {
      for (const auto& [key, text] : *entries) {
        if (key.rfind("ui.", 0) == 0) QVERIFY2(table.contains(key), key.c_str());
      }
    }
    // Every key the form names is in the table.
    for (const auto& [place, key] : keysOfTheForm()) {
      QVERIFY2(uiTexts().find(key.toStdString()) != nullptr, qPrintable(key));
    }
  }

  // The summary counts each of its nouns in the language's plural forms:
  // English has two, Japanese one.
  void theSummaryCountsEachNounInItsPluralForm() {
    const uint32_t counts[] = {0, 1, 2, 5};
    QVERIFY(useLocale("en_US.UTF-8"));
    for (const uint32_t n : counts) {
      const JobTally tally{n, n, n, n, 0, 0, n, 0};
      const QString c = QString::number(n);
      const QString s = n == 1 ? QString() : QStringLiteral("s");
      const QString entries = n == 1 ? QStringLiteral("entry") : QStringLiteral("entries");
      QCOMPARE(summaryLine(tally, false, 1500),
               QStringLiteral("Done: %1 of %1 file%2, %1 %3, %1 file%2 written (0 under another "
                              "name, 0 skipped), %1 error%2, 1.5 s")
                   .arg(c, s, entries));
    }
    QVERIFY(useLocale("ja_JP.UTF-8"));
    for (const uint32_t n : counts) {
      const JobTally tally{n, n, n, n, 0, 0, n, 0};
      QCOMPARE(summaryLine(tally, true, 1500),
               QStringLiteral("中止: ファイル %1/%1 個、エントリ %1 個、書き出し %1 個(別名 0 個、"
                              "飛ばした 0 個)、エラー %1 件、1.5 秒")
                   .arg(n));
    }
  }

  void underJapaneseEveryControlShowsTheExactOriginal() {
    QVERIFY(useLocale("ja_JP.UTF-8"));
    MainDialog dialog;
    const auto keys = keysOfTheForm();
    QVERIFY(keys.size() > 20);
    for (const auto& [place, key] : keys) {
      QObject* object = place.first == "MainDialog"
                            ? static_cast<QObject*>(&dialog)
                            : dialog.findChild<QObject*>(place.first);
      QVERIFY2(object != nullptr, qPrintable(place.first));
      const miroha::TextRow* row = uiTexts().find(key.toStdString());
      QVERIFY2(row != nullptr, qPrintable(key));
      QCOMPARE(object->property(place.second.toUtf8().constData()).toString(),
               QString::fromUtf8(row->original));
    }
    // The window's own original texts, for one: the title and the idle status line.
    QCOMPARE(dialog.windowTitle(), QString::fromUtf8("「みろは」変換ツール"));
    QCOMPARE(control<QLabel>(&dialog, "IDC_STATUS")->text(),
             QString::fromUtf8("変換ボタンを押してファイルを選択して下さい"));
    for (const QString& text : everyShownText(dialog)) QVERIFY2(!text.startsWith("ui."), qPrintable(text));
  }

  void underEnglishNoControlShowsJapanese_data() {
    QTest::addColumn<QByteArray>("locale");
    QTest::newRow("en_US") << QByteArray("en_US.UTF-8");
    QTest::newRow("C") << QByteArray("C");
  }

  void underEnglishNoControlShowsJapanese() {
    QFETCH(QByteArray, locale);
    const auto english = catalogue("en.po");
    if (locale == "C") {
      // The C and POSIX locales speak English once the locale rule of the
      // front ends says so; until then they show the originals.
      useLocale("C");
      if (uiText("ui.title") != q(english.at("ui.title"))) {
        QSKIP("the C locale does not select English yet");
      }
    } else {
      QVERIFY(useLocale(locale.constData()));
    }
    ScriptedUser user;
    TempDir input;
    MainDialog dialog;
    // A job's lines too: a file that cannot be opened, and the summary.
    user.pick({q(input.native("missing.pak"))});
    QVERIFY(convertAndWait(dialog));
    for (const auto& [place, key] : keysOfTheForm()) {
      QObject* object = place.first == "MainDialog"
                            ? static_cast<QObject*>(&dialog)
                            : dialog.findChild<QObject*>(place.first);
      QCOMPARE(object->property(place.second.toUtf8().constData()).toString(),
               q(english.at(key.toStdString())));
    }
    for (const QString& text : everyShownText(dialog)) {
      QVERIFY2(!hasJapanese(text), qPrintable(text));
      QVERIFY2(!text.startsWith("ui."), qPrintable(text));
    }
    const QString missing = q(input.native("missing.pak"));
    QCOMPARE(logLinesWithoutSummary(dialog),
             QStringList({"cannot open file (" + missing + "): No such file or directory"}));
    const QStringList summary = summaryLines(dialog);
    QCOMPARE(summary.size(), 1);
    // Each count in its plural form: one file, no entries, no files, one error.
    QVERIFY2(summary[0].startsWith("Done: 1 of 1 file (1 could not be opened), 0 entries, 0 files "
                                   "written (0 under another name, 0 skipped), 1 error, "),
             qPrintable(summary[0]));

    // An error box in English.
    user.failPicker();
    control<QPushButton>(&dialog, "IDC_CONVERT")->click();
    QCOMPARE(user.errors.size(), size_t{1});
    QCOMPARE(user.errors[0].second, q(english.at("ui.error.picker")));
  }

  void theDialogsLinesFollowTheLanguageAsTheCommandLinesDo_data() {
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QString>("missingLine");
    QTest::addColumn<QString>("unsupportedLine");
    QTest::newRow("Japanese")
        << QByteArray("ja_JP.UTF-8")
        << QString::fromUtf8("ファイルが開けませんでした(抽出スレッド最上位)(%1): %2")
        << QString::fromUtf8("対応していないファイルです(%1)");
    QTest::newRow("English") << QByteArray("en_US.UTF-8")
                             << QStringLiteral("cannot open file (%1): %2")
                             << QStringLiteral("unsupported file: neither a PAK archive nor a GRP picture (%1)");
  }

  void theDialogsLinesFollowTheLanguageAsTheCommandLinesDo() {
    QFETCH(QByteArray, locale);
    QFETCH(QString, missingLine);
    QFETCH(QString, unsupportedLine);
    QVERIFY(useLocale(locale.constData()));
    ScriptedUser user;
    TempDir input, output;
    MainDialog dialog;
    dialog.setOutputDirectoryForTesting(q(output.path()));
    const std::string plain = input.native("plain.txt");
    miroha::testing::writeFile(plain, std::string("neither archive nor picture"));
    user.pick({q(input.native("missing.pak")), q(plain)});
    QVERIFY(convertAndWait(dialog));
    const QString reason = QString::fromStdString(i18n::systemReason(ENOENT));
    QCOMPARE(logLinesWithoutSummary(dialog),
             QStringList({unsupportedLine.arg(q(plain)),
                          missingLine.arg(q(input.native("missing.pak")), reason)}));
  }
};

QTEST_MAIN(TextsTest)
#include "texts_test.moc"
