// The message table against the core's sources and the catalogues, and the
// mapping of core messages to their identifiers, in this process.
#include "cli/messages.h"

#include <gtest/gtest.h>
#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/display.h"
#include "cli/localization.h"

namespace miroha::cli {
namespace {

std::string sourceDirectory() { return MIROHA_SOURCE_TREE; }

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The string literals of a C++ source, comments skipped, adjacent literals
// joined, u8 literals left out (they are not the core's CP932 texts).
std::vector<std::string> stringLiterals(const std::string& code) {
  std::vector<std::string> literals;
  bool joinNext = false;
  for (size_t i = 0; i < code.size();) {
    if (code.compare(i, 2, "//") == 0) {
      i = code.find('\n', i);
      if (i == std::string::npos) break;
      continue;
    }
    if (code.compare(i, 2, "/*") == 0) {
      i = code.find("*/", i + 2);
      if (i == std::string::npos) break;
      i += 2;
      continue;
    }
    if (code[i] == '\'') {
      i += code[i + 1] == '\\' ? 4 : 3;
      continue;
    }
    if (code[i] == '"') {
      const bool utf8 = i >= 2 && code.compare(i - 2, 2, "u8") == 0;
      std::string literal;
      size_t j = i + 1;
      for (; j < code.size() && code[j] != '"'; ++j) {
        if (code[j] == '\\') literal += code[j++];
        literal += code[j];
      }
      if (!utf8) {
        if (joinNext && !literals.empty()) {
          literals.back() += literal;
        } else {
          literals.push_back(literal);
        }
      }
      joinNext = !utf8;
      i = j + 1;
      continue;
    }
    if (code[i] != ' ' && code[i] != '\n' && code[i] != '\t') joinNext = false;
    ++i;
  }
  return literals;
}

bool hasNonAscii(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

// Whether a core literal is a text of the table: exactly, as the fixed part
// of a prefix message, or as the allocation-failure format.
bool known(const std::string& literal) {
  for (const Message& message : messageTable()) {
    const std::string original = message.original;
    switch (message.kind) {
      case MessageKind::coreText:
      case MessageKind::corePurpose:
        if (literal == original) return true;
        break;
      case MessageKind::corePrefix:
        if (original.ends_with("%s") && literal == original.substr(0, original.size() - 2))
          return true;
        break;
      case MessageKind::coreTemplate: {
        std::string format = literal;
        for (size_t at = format.find("%lu"); at != std::string::npos; at = format.find("%lu"))
          format.replace(at, 3, "%s");
        if (format == original) return true;
        break;
      }
      case MessageKind::own:
        break;
    }
  }
  return false;
}

TEST(MessageTable, EveryMessageTextOfTheCoreHasAnIdentifier) {
  ASSERT_FALSE(sourceDirectory().empty());
  size_t seen = 0;
  for (const char* part : {"platform", "core", "io", "formats", "output", "walk", "job"}) {
    const std::filesystem::path root = std::filesystem::path(sourceDirectory()) / "src" / part;
    if (!std::filesystem::exists(root)) continue;
    for (const auto& file : std::filesystem::recursive_directory_iterator(root)) {
      const std::string extension = file.path().extension().string();
      if (extension != ".cpp" && extension != ".h") continue;
      for (const std::string& literal : stringLiterals(readText(file.path()))) {
        if (!hasNonAscii(literal)) continue;
        ++seen;
        EXPECT_TRUE(known(literal)) << file.path().string() << ": " << literal;
      }
    }
  }
  // The core has about a hundred messages; finding few means the scan broke.
  EXPECT_GT(seen, 90u);
}

// msgid -> msgstr of a .po file (the header left out).
std::map<std::string, std::string> readCatalogue(const std::string& name) {
  std::map<std::string, std::string> entries;
  std::ifstream in(std::filesystem::path(sourceDirectory()) / "po" / name);
  std::string line, id, text, *target = nullptr;
  const auto unquote = [](const std::string& quoted) {
    std::string out;
    for (size_t i = 1; i + 1 < quoted.size(); ++i) {
      if (quoted[i] == '\\' && i + 2 < quoted.size()) {
        ++i;
        out += quoted[i] == 'n' ? '\n' : quoted[i];
      } else {
        out += quoted[i];
      }
    }
    return out;
  };
  const auto flush = [&] {
    if (!id.empty()) entries[id] = text;
    id.clear();
    text.clear();
  };
  while (std::getline(in, line)) {
    if (line.rfind("msgid ", 0) == 0) {
      flush();
      id = unquote(line.substr(6));
      target = &id;
    } else if (line.rfind("msgstr ", 0) == 0) {
      text = unquote(line.substr(7));
      target = &text;
    } else if (line.rfind("\"", 0) == 0 && target != nullptr) {
      *target += unquote(line);
    }
  }
  flush();
  return entries;
}

// The values a template uses: "%s" counts in order, "%N$s" names N.
std::multiset<int> placeholders(const std::string& text) {
  std::multiset<int> used;
  int next = 1;
  for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 1)) {
    if (text.compare(at, 2, "%s") == 0) {
      used.insert(next++);
    } else if (at + 3 < text.size() && text[at + 2] == '$' && text[at + 3] == 's') {
      used.insert(text[at + 1] - '0');
    }
  }
  return used;
}

TEST(MessageTable, EveryIdentifierHasTheJapaneseOriginalAndAnEnglishText) {
  const auto japanese = readCatalogue("ja.po");
  const auto english = readCatalogue("en.po");
  const auto keys = readCatalogue("miroha.pot");
  std::set<std::string> ids;
  for (const Message& message : messageTable()) {
    EXPECT_TRUE(ids.insert(message.id).second) << "twice: " << message.id;
    EXPECT_TRUE(keys.contains(message.id)) << "not in miroha.pot: " << message.id;
    ASSERT_TRUE(japanese.contains(message.id)) << message.id;
    EXPECT_EQ(japanese.at(message.id), message.original) << message.id;
    ASSERT_TRUE(english.contains(message.id)) << message.id;
    const std::string& text = english.at(message.id);
    EXPECT_FALSE(text.empty()) << message.id;
    EXPECT_FALSE(hasNonAscii(text)) << message.id << ": " << text;
    EXPECT_EQ(placeholders(text), placeholders(message.original)) << message.id;
  }
  for (const auto* catalogue : {&japanese, &english, &keys}) {
    for (const auto& [id, text] : *catalogue) EXPECT_TRUE(ids.contains(id)) << "stale: " << id;
  }
}

// Without a catalogue (this process never sets a locale) every text is its
// Japanese original, so these show the mapping alone.
TEST(CoreMessages, MapToTheirIdentifiersByTextPrefixOrTemplate) {
  struct Case {
    const char* core;  // CP932, as the core passes it
    const char* id;    // null: unknown
    std::string shown;
    bool systemReason;
  } cases[] = {
      {"ファイルが開けませんでした(抽出スレッド最上位)", "job.open-failed",
       u8"ファイルが開けませんでした(抽出スレッド最上位)", true},
      {"LZデコードエラー(PAKV4インデックス読み込み)", "pak.v4.index.decode",
       u8"LZデコードエラー(PAKV4インデックス読み込み)", false},
      // The tail of a prefix message is a path: native form, '/' separators.
      {"出力ファイル作成エラー(ファイル出力)/\\tmp\\表示\\a.txt", "output.raw.create-failed",
       u8"出力ファイル作成エラー(ファイル出力)//tmp/表示/a.txt", true},
      {"不明なフォーマット指定(画像出力): 0000002A", "output.image.unknown-format",
       u8"不明なフォーマット指定(画像出力): 0000002A", false},
      {"メモリの確保に失敗(用途: インデックス領域(PAKV5インデックス読み込み), size:4096[Byte])",
       "core.alloc-failed",
       u8"メモリの確保に失敗(用途: インデックス領域(PAKV5インデックス読み込み), size:4096[Byte])",
       false},
      // A purpose the table does not know stays as it is.
      {"メモリの確保に失敗(用途: 何か, size:1[Byte])", "core.alloc-failed",
       u8"メモリの確保に失敗(用途: 何か, size:1[Byte])", false},
      {"見知らぬメッセージ", nullptr, u8"見知らぬメッセージ", false},
      {"出力ファイル作成エラー(ファイル出力)", nullptr, u8"出力ファイル作成エラー(ファイル出力)",
       false},
  };
  for (const Case& c : cases) {
    const ShownMessage shown = showCoreMessage(c.core);
    EXPECT_EQ(shown.text, c.shown);
    EXPECT_EQ(shown.systemReason, c.systemReason) << c.shown;
    if (c.id == nullptr) {
      EXPECT_EQ(shown.message, nullptr) << c.shown;
    } else {
      ASSERT_NE(shown.message, nullptr) << c.shown;
      EXPECT_STREQ(shown.message->id, c.id);
    }
  }
}

// With the English catalogue the template, its purpose and the prefix
// message are all translated, the variable parts kept.
TEST(CoreMessages, TranslateTheirFixedPartsAndKeepTheirValues) {
  // The other tests of this program read the C locale's texts: it comes back
  // however this one ends.
  struct BackToC {
    ~BackToC() {
      setenv("LC_ALL", "C", 1);
      initLocalization();
    }
  } backToC;
  ASSERT_EQ(setenv("LC_ALL", "en_US.UTF-8", 1), 0);
  unsetenv("LANGUAGE");
  initLocalization();
  ASSERT_NE(std::setlocale(LC_MESSAGES, nullptr), std::string("C"))
      << "en_US.UTF-8 is not installed: run scripts/setup.sh";
  EXPECT_EQ(
      showCoreMessage("メモリの確保に失敗(用途: 圧縮インデックス領域(PAKV5インデックス読み込み), "
                      "size:77[Byte])")
          .text,
      "out of memory: compressed archive index (version 5), 77 bytes");
  EXPECT_EQ(showCoreMessage("出力ファイル作成エラー(ファイル出力)/\\out\\a.txt").text,
            "cannot create the output file /out/a.txt");
  EXPECT_EQ(formatMessage("cli.summary", {"1", "2", "3", "/o"}),
            "1 of 2 file(s) done, 3 file(s) written below /o");
  EXPECT_EQ(systemReason(ENOENT), "No such file or directory");
}

TEST(FormatMessage, FillsPlaceholdersInOrderOrByNumber) {
  // Under C the originals are used; cli.summary's Japanese reorders.
  EXPECT_EQ(formatMessage("cli.summary", {"1", "2", "3", "/o"}),
            u8"2 個中 1 個のファイルを処理し、3 個のファイルを /o 以下に書き出しました");
  EXPECT_EQ(formatMessage("cli.log.with-name", {"m", "n"}), u8"m(n)");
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
