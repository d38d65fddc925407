// Lines of a script and the translators' files: a text cut into lines comes
// back whole with every line end; widths count full-width characters twice;
// PO and CSV files written from units read back to the same units, also
// after a merge tool rewrapped them, and broken files are refused with the
// line where reading stopped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/text/text_lines.h"
#include "formats/text/translation_files.h"

namespace miroha {
namespace {

TEST(TextLines, SplitKeepsEveryLineEndAndJoinsBackExactly) {
  const std::vector<std::string> texts = {"",         "a",      "a\n",      "a\r\nb\nc",
                                          "\r\n\r\n", "a\rb\n", "\n\nlast", u8"漢字\r\nかな\n"};
  for (const std::string& text : texts) {
    const std::vector<TextLine> lines = splitTextLines(text);
    EXPECT_EQ(joinTextLines(lines), text) << text;
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].number, i + 1);
  }
  const std::vector<TextLine> lines = splitTextLines("one\r\ntwo\nthree");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "one");
  EXPECT_EQ(lines[0].end, "\r\n");
  EXPECT_EQ(lines[1].end, "\n");
  EXPECT_EQ(lines[2].text, "three");
  EXPECT_EQ(lines[2].end, "");
  // A carriage return that ends no line stays in its line.
  EXPECT_EQ(splitTextLines("a\rb\n")[0].text, "a\rb");
}

TEST(TextLines, OnlyLinesWithACharacterBeyondControlsHoldText) {
  struct Case {
    std::string line;
    bool holds;
  };
  const Case cases[] = {{"", false},     {"\t", false}, {"\f\t\r", false},
                        {" ", true},     {"a", true},   {u8"\u3000", true},
                        {"\x7f", false}, {"\t@", true}, {"\xff", false}};
  for (const Case& c : cases) EXPECT_EQ(holdsText(c.line), c.holds) << c.line;
}

TEST(TextLines, FullWidthCountsTwoCellsAndHalfWidthOne) {
  struct Case {
    std::string line;
    uint64_t cells;
  };
  const Case cases[] = {{"", 0},           {"abc", 3},     {u8"漢字", 4},
                        {u8"ｶﾀｶﾅ", 4},  // half-width katakana, one byte each in CP932
                        {u8"カタカナ", 8}, {u8"「A」", 5}, {u8"\u00e9", 2},  // no single-byte form
                        {u8"\u2160", 2}};
  for (const Case& c : cases) EXPECT_EQ(textCells(c.line), c.cells) << c.line;
}

std::vector<TranslationUnit> sampleUnits() {
  std::vector<TranslationUnit> units(4);
  units[0] = {"scenario/op.txt:1", "scenario/op.txt", u8"「こんにちは」", "", {"next: b"}};
  units[1] = {
      "scenario/op.txt:3", "scenario/op.txt#2", u8"「こんにちは」", u8"\"Hello\"", {"previous: a"}};
  // Every escape a line of a script can hold, and a comma for the CSV.
  units[2] = {"a b/c,d.txt:7", "a b/c,d.txt", "tab\there \\ \"q\" \f\v\a\b\r end", "x, y", {}};
  units[3] = {"sys/x.ini:2", "sys/x.ini", "ctl\x01\x1f", "\x1b", {}};
  return units;
}

void expectSameUnits(const std::vector<TranslationUnit>& read,
                     const std::vector<TranslationUnit>& written, bool withContext) {
  ASSERT_EQ(read.size(), written.size());
  for (size_t i = 0; i < read.size(); ++i) {
    EXPECT_EQ(read[i].location, written[i].location) << i;
    EXPECT_EQ(read[i].context, withContext ? written[i].context : "") << i;
    EXPECT_EQ(read[i].source, written[i].source) << i;
    EXPECT_EQ(read[i].target, written[i].target) << i;
    EXPECT_FALSE(read[i].fuzzy);
  }
}

TEST(PoCatalogue, ReadsBackWhatItWrote) {
  const std::vector<TranslationUnit> units = sampleUnits();
  const std::string po = poCatalogue(units, {"data.pak", "en", "2027-01-01 00:00+0000"});
  EXPECT_NE(po.find("\"Content-Type: text/plain; charset=UTF-8\\n\""), std::string::npos);
  EXPECT_NE(po.find("#: scenario/op.txt:3\n"), std::string::npos);
  // A name with a space is set apart as gettext's tools set it apart.
  EXPECT_NE(po.find(u8"#: \u2068a b/c,d.txt:7\u2069\n"), std::string::npos);
  std::vector<TranslationUnit> read;
  TranslationFileProblem problem;
  ASSERT_TRUE(readPoCatalogue(po, &read, &problem)) << problem.line << problem.what;
  expectSameUnits(read, units, true);
  EXPECT_EQ(read[0].notes, std::vector<std::string>{"next: b"});
  // The line of each msgstr, for the problems an import lists.
  for (const TranslationUnit& unit : read) {
    size_t at = 0;
    for (uint64_t line = 1; line < unit.fileLine; ++line) at = po.find('\n', at) + 1;
    EXPECT_TRUE(po.compare(at, 6, "msgstr") == 0) << unit.location;
  }
}

TEST(PoCatalogue, ReadsWrappedStringsFuzzyFlagsObsoleteEntriesAndPlurals) {
  const std::string po =
      "# a translator's comment\n"
      "msgid \"\"\n"
      "msgstr \"\"\n"
      "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
      "\n"
      "#: a.txt:1\n"
      "#, fuzzy, no-wrap\n"
      "#| msgid \"old\"\n"
      "msgctxt \"a.txt\"\n"
      "msgid \"\"\n"
      "\"long \"\n"
      "\"line\"\n"
      "msgstr \"\"\n"
      "\"guess\"\n"
      "msgctxt \"a.txt\"\n"  // no blank line between entries
      "msgid \"two\"\n"
      "msgstr \"zwei\\x41\\101\"\n"
      "\n"
      "#~ msgctxt \"a.txt\"\n"
      "#~ msgid \"gone\"\n"
      "#~ msgstr \"weg\"\n"
      "msgctxt \"b.txt\"\n"
      "msgid \"one\"\n"
      "msgid_plural \"many\"\n"
      "msgstr[0] \"first\"\n"
      "msgstr[1] \"second\"\n";
  std::vector<TranslationUnit> read;
  TranslationFileProblem problem;
  ASSERT_TRUE(readPoCatalogue(po, &read, &problem)) << problem.line << problem.what;
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0].source, "long line");
  EXPECT_EQ(read[0].target, "guess");
  EXPECT_TRUE(read[0].fuzzy);
  EXPECT_EQ(read[0].location, "a.txt:1");
  EXPECT_EQ(read[0].fileLine, 13u);
  EXPECT_EQ(read[1].target, "zweiAA");
  EXPECT_FALSE(read[1].fuzzy);
  EXPECT_EQ(read[2].context, "b.txt");
  EXPECT_EQ(read[2].target, "first");
}

TEST(PoCatalogue, RefusesBrokenFilesAtTheLineWhereReadingStopped) {
  struct Case {
    std::string po;
    uint64_t line;
  };
  const Case cases[] = {
      {"msgid \"a\"\nmsgstr \"b\n", 2},       // not closed
      {"msgid \"a\"\nmsgstr \"b\\q\"\n", 2},  // unknown escape
      {"msgid \"a\"\nmsgtext \"b\"\n", 2},    // unknown keyword
      {"\"a\"\n", 1},                         // a string outside an entry
      {"msgid \"a\"\nmsgstr \"\xff\"\n", 2},  // not UTF-8
      {"msgid \"a\"\nmsgstr \"x\"y\"\n", 2},  // a quote inside
      {"msgid\n", 1},
  };
  for (const Case& c : cases) {
    std::vector<TranslationUnit> read;
    TranslationFileProblem problem;
    EXPECT_FALSE(readPoCatalogue(c.po, &read, &problem)) << c.po;
    EXPECT_EQ(problem.line, c.line) << c.po;
  }
}

TEST(CsvCatalogue, QuotesWhatNeedsItAndReadsItBack) {
  const std::vector<TranslationUnit> units = sampleUnits();
  const std::string csv = csvCatalogue(units);
  EXPECT_EQ(csv.substr(0, 24), "location,source,target\r\n");
  EXPECT_NE(csv.find("\"a b/c,d.txt:7\""), std::string::npos);
  std::vector<TranslationUnit> read;
  TranslationFileProblem problem;
  ASSERT_TRUE(readCsvCatalogue(csv, &read, &problem)) << problem.line << problem.what;
  expectSameUnits(read, units, false);
  // Records start on these lines: the one with a carriage return inside
  // quotes does not end a line, a line feed would.
  EXPECT_EQ(read[0].fileLine, 2u);
  EXPECT_EQ(read[3].fileLine, 5u);
}

TEST(CsvCatalogue, ReadsColumnsInAnyOrderLineFeedsInFieldsAndASpreadsheetsLeftovers) {
  const std::string csv =
      "\xEF\xBB\xBFtarget,extra,source,location\n"
      "\"two\nlines\",x,src,a.txt:1\n"
      "t,,\"say \"\"hi\"\"\",a.txt:2\n"
      "\n";
  std::vector<TranslationUnit> read;
  TranslationFileProblem problem;
  ASSERT_TRUE(readCsvCatalogue(csv, &read, &problem)) << problem.what;
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].target, "two\nlines");
  EXPECT_EQ(read[0].location, "a.txt:1");
  EXPECT_EQ(read[1].source, "say \"hi\"");
  EXPECT_EQ(read[1].fileLine, 4u);
}

TEST(CsvCatalogue, RefusesFilesItCannotRead) {
  struct Case {
    std::string csv;
    uint64_t line;
  };
  const Case cases[] = {
      {"", 1},
      {"location,source\r\n", 1},                       // no target column
      {"location,source,target\r\n\"a,b,c\r\n", 2},     // quote not closed
      {"location,source,target\r\n\"a\"b,c,d\r\n", 2},  // text after a quoted field
      {"location,source,target\r\na,\xff,c\r\n", 1},    // not UTF-8
  };
  for (const Case& c : cases) {
    std::vector<TranslationUnit> read;
    TranslationFileProblem problem;
    EXPECT_FALSE(readCsvCatalogue(c.csv, &read, &problem)) << c.csv;
    EXPECT_EQ(problem.line, c.line) << c.csv;
  }
}

}  // namespace
}  // namespace miroha
