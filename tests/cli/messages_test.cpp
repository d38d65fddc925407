// The message tables against the catalogues, and the wording of what the
// core reports, in this process.
#include "cli/messages.h"

#include <gtest/gtest.h>
#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/display.h"
#include "core/messages.h"
#include "core/reporting.h"
#include "i18n/catalogue.h"
#include "i18n/embedded_catalogues.h"
#include "i18n/log_line.h"
#include "i18n/localization.h"
#include "i18n/plural_forms.h"
#include "platform/encoding.h"
#include "support/catalogue_file.h"

namespace miroha::cli {
namespace {

std::string sourceDirectory() { return MIROHA_SOURCE_TREE; }

bool hasNonAscii(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

// msgid -> msgstr of a catalogue of po/ (the header left out).
std::map<std::string, std::string> readCatalogue(const std::string& name) {
  return testing::readCatalogueFile(
      (std::filesystem::path(sourceDirectory()) / "po" / name).string());
}

std::multiset<int> placeholders(const std::string& text) {
  return testing::templatePlaceholders(text);
}

TEST(MessageTable, EveryIdentifierHasTheJapaneseOriginalAndAnEnglishText) {
  const auto japanese = readCatalogue("ja.po");
  const auto english = readCatalogue("en.po");
  const auto keys = readCatalogue("miroha.pot");
  // The core's messages (their originals CP932), the texts that join a log
  // line's parts and the command line's own.
  std::vector<std::pair<std::string, std::string>> messages;
  for (const miroha::TextTable* table : {&coreTexts(), &i18n::lineTexts(), &cliTexts()}) {
    for (const miroha::TextRow& row : table->rows()) {
      messages.emplace_back(row.key, table->originals() == miroha::TextEncoding::cp932
                                         ? platform::toNative(row.original)
                                         : std::string(row.original));
    }
  }
  ASSERT_GT(messages.size(), 150u);
  std::set<std::string> ids;
  for (const auto& [id, original] : messages) {
    EXPECT_TRUE(ids.insert(id).second) << "twice: " << id;
    EXPECT_TRUE(keys.contains(id)) << "not in miroha.pot: " << id;
    ASSERT_TRUE(japanese.contains(id)) << id;
    EXPECT_EQ(japanese.at(id), original) << id;
    ASSERT_TRUE(english.contains(id)) << id;
    const std::string& text = english.at(id);
    EXPECT_FALSE(text.empty()) << id;
    EXPECT_FALSE(hasNonAscii(text)) << id << ": " << text;
    EXPECT_EQ(placeholders(text).empty(), placeholders(original).empty()) << id;
    if (id != "source.purpose.decoder") {
      EXPECT_EQ(placeholders(text), placeholders(original)) << id;
    }
  }
  // The dialog's texts (ui.*) are the dialog's tests' to check.
  for (const auto* catalogue : {&japanese, &english, &keys}) {
    for (const auto& [id, text] : *catalogue) {
      // The browser's texts (browser.*) have a table and a test of their own.
      if (id.rfind("ui.", 0) != 0 && id.rfind("browser.", 0) != 0) {
        EXPECT_TRUE(ids.contains(id)) << "stale: " << id;
      }
    }
  }
}

// A text that words a count has as many forms as each catalogue's header
// says (English two, Japanese one), each with the values of the original.
TEST(MessageTable, PluralEntriesHaveTheFormsOfTheirLanguage) {
  const auto path = [](const char* name) {
    return (std::filesystem::path(sourceDirectory()) / "po" / name).string();
  };
  const auto japanese = testing::readCatalogueForms(path("ja.po"));
  const auto english = testing::readCatalogueForms(path("en.po"));
  size_t plural = 0;
  for (const auto& [id, forms] : english) {
    ASSERT_TRUE(japanese.contains(id)) << id;
    const std::vector<std::string>& original = japanese.at(id);
    if (forms.size() == 1) {
      EXPECT_EQ(original.size(), 1u) << id;
      continue;
    }
    ++plural;
    EXPECT_EQ(forms.size(), 2u) << id;
    EXPECT_EQ(original.size(), 1u) << id;
    for (const std::string& form : forms) {
      EXPECT_EQ(placeholders(form), placeholders(original.front())) << id << ": " << form;
    }
  }
  EXPECT_GE(plural, 3u);
}

// Every front end shows a record as i18n::logLine words it: the message,
// the name in parentheses, then after ": " the system's reason where the
// message takes one, then the refusal. (The originals: no locale is set.)
TEST(LogLine, PutsTheNameBeforeTheReasonsAndEachPartOnlyWhereItBelongs) {
  const std::string noFile = i18n::systemReason(ENOENT);
  const std::string unsupported = u8"対応していないファイルです";
  const std::string unopened = u8"ファイルが開けませんでした(抽出スレッド最上位)";
  const std::string refusal = u8"署名からはPAKバージョン5のアーカイブですが、バージョン欄が 7 です";
  struct Case {
    const char* what;
    MessageId message;
    const char* text;
    const char* name;
    int32_t reason;
    bool refused;
    std::string expected;
  };
  const Case cases[] = {
      {"a name", MessageId::jobUnsupported, nullptr, "a.pak", 0, false, unsupported + "(a.pak)"},
      {"no name", MessageId::jobUnsupported, nullptr, nullptr, 0, false, unsupported},
      {"a reason the message takes", MessageId::jobOpenFailed, nullptr, "a.pak", ENOENT, false,
       unopened + "(a.pak): " + noFile},
      {"a reason the message does not take", MessageId::jobUnsupported, nullptr, "a.pak", ENOENT,
       false, unsupported + "(a.pak)"},
      {"memory the heap refused, said after any message", MessageId::jobUnsupported, nullptr,
       nullptr, ENOMEM, false, unsupported + u8": メモリが足りません"},
      {"a refusal", MessageId::jobUnsupported, nullptr, "a.pak", 0, true,
       unsupported + "(a.pak): " + refusal},
      {"a reason and a refusal", MessageId::jobOpenFailed, nullptr, "a.pak", ENOENT, true,
       unopened + "(a.pak): " + noFile + ": " + refusal},
      {"a text without an identifier", MessageId::none, "plain", "a.pak", 0, false,
       "plain(a.pak)"},
  };
  for (const Case& c : cases) {
    LogRecord record{};
    record.message = c.message;
    record.text = c.text;
    record.name = c.name;
    record.reason = c.reason;
    if (c.refused) {
      record.refusalFrame = MessageId::refusalPakV5;
      record.refusalReason = MessageId::refusalPakVersion;
      record.refusalValue = 7;
    }
    EXPECT_EQ(i18n::logLine(record), c.expected) << c.what;
  }
  // A name shown another way stands where the record's would.
  LogRecord record{};
  record.message = MessageId::jobOpenFailed;
  record.name = "\\tmp\\spool";
  record.reason = ENOENT;
  EXPECT_EQ(i18n::logLine(record, "-"), unopened + "(-): " + noFile);
  EXPECT_EQ(i18n::logLine(record, nullptr), unopened + ": " + noFile);
  EXPECT_EQ(i18n::logLine(record), unopened + "(/tmp/spool): " + noFile);
  // A front end's own words take a name as a record's line does.
  EXPECT_EQ(i18n::logLine(std::string("words"), std::string("b.pak")), "words(b.pak)");
  EXPECT_EQ(i18n::logLine(std::string("words"), std::string()), "words");
}

// What the core records is worded from its identifier and argument. Without
// a catalogue (this process never sets a locale) every text is its Japanese
// original.
TEST(CoreMessages, AreWordedFromTheirIdentifierAndArgument) {
  StatusContext* status = createStatusContext(0);
  ASSERT_NE(status, nullptr);
  const auto worded = [&] { return i18n::wordRecord(recordOfStatus(status, nullptr)); };
  reportError(status, MessageId::jobOpenFailed);
  EXPECT_EQ(worded(), u8"ファイルが開けませんでした(抽出スレッド最上位)");
  EXPECT_TRUE(i18n::takesSystemReason(recordOfStatus(status, nullptr)));
  // A path argument: native form, '/' separators.
  clearError(status);
  reportError(status, MessageId::outputRawCreateFailed, "\\tmp\\表示\\a.txt");
  EXPECT_EQ(worded(), u8"出力ファイル作成エラー(ファイル出力)//tmp/表示/a.txt");
  EXPECT_STREQ(errorText(status), "出力ファイル作成エラー(ファイル出力)/\\tmp\\表示\\a.txt");
  // A label stands wherever the text names the format.
  clearError(status);
  reportAllocFailure(status, MessageId::sourcePurposeDecoder, 48, "TOY");
  EXPECT_EQ(worded(), u8"メモリの確保に失敗(用途: TOYデコーダオブジェクト領域(TOYデコーダオブジェクト作成), "
                      u8"size:48[Byte])");
  EXPECT_FALSE(i18n::takesSystemReason(recordOfStatus(status, nullptr)));
  // A text without an identifier is shown as it is.
  clearError(status);
  reportError(status, "見知らぬメッセージ");
  EXPECT_EQ(worded(), u8"見知らぬメッセージ");
  destroyStatusContext(status);
}

// The other tests of this program read the originals, as a program that
// never chose a language does: the C locale comes back however a test that
// chooses one ends, without the language initLocalization set.
struct BackToC {
  ~BackToC() {
    unsetenv("LANGUAGE");
    setenv("LC_ALL", "C", 1);
    std::setlocale(LC_ALL, "C");
  }
};

// Which form a count takes, by the catalogue header's Plural-Forms line.
TEST(PluralForms, FollowTheHeadersExpressionAndFallBackToTheFirstForm) {
  struct Case {
    const char* header;
    uint32_t forms[4];  // for 0, 1, 2, 5
  };
  const Case cases[] = {
      {"Language: en\nPlural-Forms: nplurals=2; plural=(n != 1);\n", {1, 0, 1, 1}},
      {"Plural-Forms: nplurals=1; plural=0;\n", {0, 0, 0, 0}},
      // Three forms, by the last digits (as Slavic languages have them).
      {"Plural-Forms: nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && "
       "(n%100<10 || n%100>=20) ? 1 : 2);\n",
       {2, 0, 1, 2}},
      {"Plural-Forms: nplurals=2; plural=n>1;\n", {0, 0, 1, 1}},
      // What cannot be read, or names a form past nplurals, is the first.
      {"Content-Type: text/plain\n", {0, 0, 0, 0}},
      {"Plural-Forms: nplurals=2; plural=(n != ;\n", {0, 0, 0, 0}},
      {"Plural-Forms: nplurals=2; plural=n/(n-n);\n", {0, 0, 0, 0}},
      {"Plural-Forms: nplurals=2; plural=n+1;\n", {1, 0, 0, 0}},
      {"Plural-Forms: nplurals=2; plural=n x 1;\n", {0, 0, 0, 0}},
  };
  const uint64_t counts[] = {0, 1, 2, 5};
  for (const Case& c : cases) {
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(i18n::pluralForm(c.header, counts[i]), c.forms[i]) << c.header << counts[i];
    }
  }
  // A header nested past all reason is refused, not followed down the stack.
  std::string deep = "Plural-Forms: nplurals=2; plural=" + std::string(100000, '(') + "n" +
                     std::string(100000, ')') + ";\n";
  EXPECT_EQ(i18n::pluralForm(deep, 5), 0u);
  EXPECT_EQ(i18n::pluralForm("Plural-Forms: nplurals=2; plural=" + std::string(100000, '!') + "n;",
                             5),
            0u);
}

// A text that words a count takes the form the language gives it: English
// has two ("1 problem", "2 problems"), Japanese one; from the installed
// catalogue through gettext, and from the compiled-in ones.
TEST(PluralForms, CountedTextsInEnglishAndJapanese) {
  const BackToC backToC;
  const std::string rest = " (--force writes the translations without problems)";
  const std::string japanese = u8" 個あるので何も書き込みませんでした (--force で問題のない訳だけを書き込みます)";
  struct Case {
    uint64_t count;
    std::string english;
    std::string japanese;
  };
  const Case cases[] = {
      {0, "0 problems: nothing was written" + rest, u8"問題が 0" + japanese},
      {1, "1 problem: nothing was written" + rest, u8"問題が 1" + japanese},
      {2, "2 problems: nothing was written" + rest, u8"問題が 2" + japanese},
      {5, "5 problems: nothing was written" + rest, u8"問題が 5" + japanese},
  };
  for (const char* locale : {"en_US.UTF-8", "ja_JP.UTF-8"}) {
    SCOPED_TRACE(locale);
    ASSERT_EQ(setenv("LC_ALL", locale, 1), 0);
    unsetenv("LANGUAGE");
    initLocalization();
    ASSERT_NE(std::setlocale(LC_MESSAGES, nullptr), std::string("C"))
        << locale << " is not installed: run scripts/setup.sh";
    const bool english = i18n::currentLanguage() == i18n::Language::english;
    const char* language = english ? "en" : "ja";
    const i18n::EmbeddedCatalogue* embedded = nullptr;
    for (const i18n::EmbeddedCatalogue& catalogue : i18n::embeddedCatalogues()) {
      if (std::strcmp(catalogue.language, language) == 0) embedded = &catalogue;
    }
    ASSERT_NE(embedded, nullptr);
    for (const Case& c : cases) {
      const std::string count = std::to_string(c.count);
      const std::string& expected = english ? c.english : c.japanese;
      EXPECT_EQ(formatCounted("cli.text.import-refused", c.count, {count}), expected);
      EXPECT_EQ(i18n::fillTemplate(std::string(i18n::catalogueText(
                                       *embedded, "cli.text.import-refused", c.count)),
                                   {count}),
                expected);
    }
    // The summaries count each of their nouns on its own.
    for (const uint64_t n : {0, 1, 2, 5}) {
      const std::string count = std::to_string(n);
      const bool one = n == 1;
      EXPECT_EQ(formatCounted("cli.summary.written", n, {count, "/o"}),
                english ? count + (one ? " file" : " files") + " written below /o"
                        : count + u8" 個のファイルを /o 以下に書き出しました");
      EXPECT_EQ(formatCounted("cli.pack.summary", n, {count, "a.pak"}),
                english ? count + (one ? " entry" : " entries") + " written to a.pak"
                        : count + u8" 個のエントリを a.pak に書き出しました");
      EXPECT_EQ(formatMessage("cli.summary", {formatCounted("cli.summary.done", 5, {count, "5"}),
                                              formatCounted("cli.summary.written", n, {count, "/o"})}),
                english ? count + " of 5 files done, " + count + (one ? " file" : " files") +
                              " written below /o"
                        : u8"5 個中 " + count + u8" 個のファイルを処理し、" + count +
                              u8" 個のファイルを /o 以下に書き出しました");
    }
    // A plural entry looked up without a count gives its first form.
    EXPECT_EQ(i18n::catalogueText(*embedded, "cli.text.import-refused").find('\0'),
              std::string_view::npos);
  }
}

// With the English catalogue the message, its purpose and the prefix message
// are all translated, the variable parts kept.
TEST(CoreMessages, TranslateTheirFixedPartsAndKeepTheirValues) {
  const BackToC backToC;
  ASSERT_EQ(setenv("LC_ALL", "en_US.UTF-8", 1), 0);
  unsetenv("LANGUAGE");
  initLocalization();
  ASSERT_NE(std::setlocale(LC_MESSAGES, nullptr), std::string("C"))
      << "en_US.UTF-8 is not installed: run scripts/setup.sh";
  StatusContext* status = createStatusContext(0);
  ASSERT_NE(status, nullptr);
  reportAllocFailure(status, MessageId::pakV5IndexPurposePacked, 77);
  EXPECT_EQ(i18n::wordRecord(recordOfStatus(status, nullptr)),
            "out of memory: compressed archive index (version 5), 77 bytes");
  clearError(status);
  reportError(status, MessageId::outputRawCreateFailed, "\\out\\a.txt");
  EXPECT_EQ(i18n::wordRecord(recordOfStatus(status, nullptr)),
            "cannot create the output file /out/a.txt");
  destroyStatusContext(status);
  EXPECT_EQ(formatCounted("cli.summary.written", 3, {"3", "/o"}), "3 files written below /o");
  EXPECT_EQ(systemReason(ENOENT), "No such file or directory");
}

// The one rule for the language of every front end, over the variables
// gettext reads.
TEST(Language, JapaneseUnderJapaneseLocalesAndEnglishUnderEveryOther) {
  struct Case {
    const char* language;
    const char* all;
    const char* messages;
    const char* lang;
    i18n::Language expected;
  } cases[] = {
      {nullptr, nullptr, nullptr, nullptr, i18n::Language::english},
      {nullptr, "C", nullptr, nullptr, i18n::Language::english},
      {nullptr, nullptr, nullptr, "POSIX", i18n::Language::english},
      {nullptr, nullptr, nullptr, "C.UTF-8", i18n::Language::english},
      {nullptr, nullptr, nullptr, "ja_JP.UTF-8", i18n::Language::japanese},
      {nullptr, "ja_JP.EUC-JP", nullptr, nullptr, i18n::Language::japanese},
      {nullptr, nullptr, nullptr, "ja", i18n::Language::japanese},
      {nullptr, nullptr, nullptr, "jv_ID.UTF-8", i18n::Language::english},
      {nullptr, nullptr, nullptr, "de_DE.UTF-8", i18n::Language::english},
      {nullptr, nullptr, "ja_JP.UTF-8", "en_US.UTF-8", i18n::Language::japanese},
      {nullptr, "en_US.UTF-8", "ja_JP.UTF-8", nullptr, i18n::Language::english},
      // An empty variable is as good as none.
      {nullptr, "", "", "ja_JP.UTF-8", i18n::Language::japanese},
      {"ja", nullptr, nullptr, "en_US.UTF-8", i18n::Language::japanese},
      {"en", nullptr, nullptr, "ja_JP.UTF-8", i18n::Language::english},
      {"fr:de:ja_JP", nullptr, nullptr, "fr_FR.UTF-8", i18n::Language::japanese},
      {"fr", nullptr, nullptr, "ja_JP.UTF-8", i18n::Language::japanese},
      // LANGUAGE means nothing under C, as for gettext.
      {"ja", "C", nullptr, nullptr, i18n::Language::english},
  };
  struct Restore {
    ~Restore() {
      for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(name);
    }
  } restore;
  for (const Case& c : cases) {
    const std::pair<const char*, const char*> variables[] = {
        {"LANGUAGE", c.language}, {"LC_ALL", c.all}, {"LC_MESSAGES", c.messages}, {"LANG", c.lang}};
    for (const auto& [name, value] : variables) {
      if (value != nullptr) {
        setenv(name, value, 1);
      } else {
        unsetenv(name);
      }
    }
    EXPECT_EQ(i18n::languageOfEnvironment(), c.expected)
        << (c.language ? c.language : "-") << " " << (c.all ? c.all : "-") << " "
        << (c.messages ? c.messages : "-") << " " << (c.lang ? c.lang : "-");
  }
}

TEST(FormatMessage, FillsPlaceholdersInOrderOrByNumber) {
  // Without a chosen language the originals are used; cli.summary.done's
  // Japanese reorders.
  EXPECT_EQ(formatCounted("cli.summary.done", 2, {"1", "2"}), u8"2 個中 1 個のファイルを処理し");
  EXPECT_EQ(formatMessage("cli.log.with-reason", {"m", "n"}), u8"m: n");
  // Missing values leave nothing; an unknown key comes back as itself.
  EXPECT_EQ(formatMessage("cli.log.with-reason", {"only"}), "only: ");
  EXPECT_EQ(translate("no.such.key"), "no.such.key");
}

TEST(Display, ControlCharactersAndBrokenBytesAreEscaped) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain name.txt", "plain name.txt"},
      {u8"表示.grp", u8"表示.grp"},
      {"a\x1b[31mb", "a\\x1b[31mb"},
      {"line\r\nnext\ttab", "line\\r\\nnext\\ttab"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"del\x7f", "del\\x7f"},
      {"c1 \xc2\x9b"
       "31m",
       "c1 \\u009b31m"},
      {"bad \xff\xfe utf8", "bad \\xff\\xfe utf8"},
      {"cut \xe8\xa1", "cut \\xe8\\xa1"},
  };
  for (const Case& c : cases) EXPECT_EQ(escapeForDisplay(c.in), c.out);
}

TEST(Display, LinesAreCutToTheTerminalWidthWithoutSplittingACharacter) {
  EXPECT_EQ(fitToWidth("short", 10), "short");
  EXPECT_EQ(fitToWidth("0123456789abc", 10), "0123456...");
  // Wide characters take two columns each: three of them and "..." fit in 9.
  EXPECT_EQ(fitToWidth(u8"表示表示表示", 9), u8"表示表...");
  EXPECT_EQ(displayWidth(u8"a表"), 3u);
}

}  // namespace
}  // namespace miroha::cli
