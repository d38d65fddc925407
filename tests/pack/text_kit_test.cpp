// The translator's kit through the real program: an archive of CP932
// scripts (kana and kanji, the NEC and IBM characters in their several
// codes, trail bytes 0x5C, CRLF and LF, a nested archive) exported to PO and
// CSV that gettext, translate-toolkit and Python read cleanly; a scripted
// translation refused with exactly its problems and nothing written, then
// imported once fixed and packed; the untranslated catalogue imported and
// packed giving every entry back byte for byte; msgmerge across two
// releases keeping the unchanged translations; and a fuzzed corpus of CP932
// texts going round.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "formats/text/cp932_text.h"
#include "formats/text/text_lines.h"
#include "pack/pack_fixtures.h"
#include "support/pak_builder.h"
#include "support/temp_dir.h"

namespace miroha {
namespace {

using testing::buildPak;
using testing::Bytes;
using testing::miroha;
using testing::PakEntrySpec;
using testing::TempDir;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }
std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string utf8Of(const std::string& cp932) {
  std::string utf8;
  EXPECT_TRUE(decodeCp932Text(reinterpret_cast<const uint8_t*>(cp932.data()), cp932.size(), &utf8));
  return utf8;
}

// The scripts, CP932 (these literals are compiled to CP932): a script with
// a command line and a line that repeats, the NEC row 13 and the IBM
// extensions in their other codes (0xFA4A for U+2160, 0xED40 the
// NEC-selected copy of 0xFA5C), trail bytes 0x5C (表, ソ, 能), CRLF and LF,
// a last line without an end, and a .txt that is a PNG, not text.
std::vector<PakEntrySpec> scriptEntries(bool secondRelease) {
  std::string op = "かな漢字のテスト。\r\n表示ソ能\r\n\r\n@bg 01\r\n「こんにちは」\r\n" +
                   std::string("\x87\x40\x87\x54\xfa\x4a\xfa\x5c\xed\x40\r\n") +
                   "「こんにちは」\r\n最後の行";
  if (secondRelease) {
    // Two lines inserted at the top and one changed below them.
    op = "新しい一行目\r\n新しい二行目\r\n" + op;
    const size_t at = op.find("表示ソ能");
    op.replace(at, std::string("表示ソ能").size(), "表示を変えた");
  }
  const std::string lf = "一行目\n\t\n二行目、半角ｶﾅ\n";
  const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\0IEND", 16);
  const Bytes inner = buildPak({{"voice\\台詞.txt", bytesOf("「さようなら」\r\n名前＝みろは\r\n")},
                                {"voice\\raw.bin", bytesOf("\x01\x02")}},
                               {.version = 4});
  return {{"scenario\\op.txt", bytesOf(op), fileTimeFromUnix(1600000000)},
          {"scenario\\lf.txt", bytesOf(lf), fileTimeFromUnix(1600000001)},
          {"sys\\pic.txt", bytesOf(png), fileTimeFromUnix(1600000002)},
          {"inner.pak", inner, fileTimeFromUnix(1600000003)}};
}

// The units the archive has, by id, as UTF-8.
std::map<std::string, std::string> expectedUnits() {
  return {{"scenario/op.txt:1", utf8Of("かな漢字のテスト。")},
          {"scenario/op.txt:2", utf8Of("表示ソ能")},
          {"scenario/op.txt:4", "@bg 01"},
          {"scenario/op.txt:5", utf8Of("「こんにちは」")},
          {"scenario/op.txt:6", utf8Of("\x87\x40\x87\x54\xfa\x4a\xfa\x5c\xed\x40")},
          {"scenario/op.txt:7", utf8Of("「こんにちは」")},
          {"scenario/op.txt:8", utf8Of("最後の行")},
          {"scenario/lf.txt:1", utf8Of("一行目")},
          {"scenario/lf.txt:3", utf8Of("二行目、半角ｶﾅ")},
          {u8"inner.pak/voice/台詞.txt:1", utf8Of("「さようなら」")},
          {u8"inner.pak/voice/台詞.txt:2", utf8Of("名前＝みろは")}};
}

// The PO with every msgstr set by `translate` from its msgid (our export
// writes each on one line), as a translator's script would.
std::string translatedPo(const std::string& po,
                         const std::function<std::string(const std::string&)>& translate) {
  std::string out;
  std::string source;
  size_t at = 0;
  while (at < po.size()) {
    const size_t end = po.find('\n', at);
    const std::string line = po.substr(at, end - at);
    at = end + 1;
    if (line.starts_with("msgid \"")) source = line.substr(7, line.size() - 8);
    if (line == "msgstr \"\"" && !source.empty()) {
      out += "msgstr \"" + translate(source) + "\"\n";
      continue;
    }
    out += line + "\n";
  }
  return out;
}

class TextKit : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::writeFile(dir.native("data.pak"),
                       buildPak(scriptEntries(false), {.scrambleKey = 0x5A}));
  }

  testing::ProcessResult run(const std::vector<std::string>& arguments) {
    return miroha(arguments, dir.path());
  }
  testing::ProcessResult tool(const std::string& program, const std::vector<std::string>& args) {
    return testing::runProcess(program, args, dir.path());
  }
  std::string file(const std::string& path) { return textOf(testing::readFile(dir.native(path))); }
  void write(const std::string& path, const std::string& text) {
    testing::writeFile(dir.native(path), bytesOf(text));
  }

  // unpack into `out`, as UTF-8 text or as stored, nested archives too.
  void unpack(const std::string& out, bool asUtf8, const std::string& archive = "data.pak") {
    std::vector<std::string> arguments = {"unpack", "-q", "--nested", "-o", out, archive};
    if (asUtf8) arguments.insert(arguments.begin() + 1, {"--text", "utf-8"});
    const auto result = run(arguments);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
  }

  void pack(const std::string& tree, const std::string& out, const std::string& name = "data") {
    const auto result = run({"pack", "--manifest", tree + "/" + name + "_pak.manifest.json", "-o",
                             out, tree + "/" + name + "_pak"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
  }

  // The units a CSV export holds, read by Python's csv module.
  std::map<std::string, std::string> csvUnits(const std::string& path) {
    const auto result =
        tool("/usr/bin/python3",
             {"-c",
              "import csv,sys\n"
              "rows=list(csv.reader(open(sys.argv[1],encoding='utf-8',newline='')))\n"
              "assert rows[0]==['location','source','target'],rows[0]\n"
              "for r in rows[1:]:\n"
              "  assert len(r)==3 and r[2]=='',r\n"
              "  sys.stdout.write(r[0]+'\\0'+r[1]+'\\0')\n",
              path});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    std::map<std::string, std::string> units;
    size_t at = 0;
    while (at < result.out.size()) {
      const size_t a = result.out.find('\0', at);
      const size_t b = result.out.find('\0', a + 1);
      units[result.out.substr(at, a - at)] = result.out.substr(a + 1, b - a - 1);
      at = b + 1;
    }
    return units;
  }

  TempDir dir;
};

TEST_F(TextKit, ExportsPoAndCsvThatGettextTranslateToolkitAndPythonRead) {
  const auto po = run({"text", "export", "-o", "all.po", "data.pak"});
  ASSERT_EQ(po.exitStatus, 0) << po.err;
  EXPECT_EQ(po.err, "");
  const auto checked = tool("msgfmt", {"--check", "-o", "/dev/null", "all.po"});
  EXPECT_EQ(checked.exitStatus, 0) << checked.err;
  EXPECT_EQ(checked.err, "");
  // translate-toolkit reads every unit and flags none but as untranslated.
  const auto filtered =
      tool("pofilter", {"--progress=none", "--excludefilter=untranslated", "all.po", "flagged.po"});
  EXPECT_EQ(filtered.exitStatus, 0) << filtered.err;
  EXPECT_EQ(file("flagged.po").find("(pofilter)"), std::string::npos) << file("flagged.po");
  const auto counted = tool("pocount", {"--csv", "all.po"});
  EXPECT_EQ(counted.exitStatus, 0) << counted.err;
  // Its row: 11 untranslated messages of 11.
  const std::string row = counted.out.substr(counted.out.find("\nall.po,") + 1);
  std::vector<std::string> fields;
  for (size_t at = 0; at < row.size() && row[at] != '\n';) {
    const size_t comma = std::min(row.find(',', at), row.find('\n', at));
    std::string field = row.substr(at, comma - at);
    field.erase(0, field.find_first_not_of(' '));
    field.erase(field.find_last_not_of(' ') + 1);
    fields.push_back(field);
    at = row[comma] == ',' ? comma + 1 : comma;
  }
  ASSERT_GE(fields.size(), 9u) << counted.out;
  EXPECT_EQ(fields[6], "11") << counted.out;
  EXPECT_EQ(fields[8], "11") << counted.out;

  const std::string text = file("all.po");
  EXPECT_NE(text.find("\"Content-Type: text/plain; charset=UTF-8\\n\""), std::string::npos);
  // An id, its context, the line, the lines around it.
  EXPECT_NE(text.find(u8"#. previous: かな漢字のテスト。\n#. next: @bg 01\n"
                      u8"#: scenario/op.txt:2\nmsgctxt \"scenario/op.txt\"\n"
                      u8"msgid \"表示ソ能\"\nmsgstr \"\"\n"),
            std::string::npos)
      << text;
  // The second line reading like an earlier one has a context of its own.
  EXPECT_NE(text.find(u8"#: scenario/op.txt:7\nmsgctxt \"scenario/op.txt#2\"\n"),
            std::string::npos);

  const auto csv = run({"text", "export", "--format", "csv", "-o", "all.txt", "data.pak"});
  ASSERT_EQ(csv.exitStatus, 0) << csv.err;
  EXPECT_EQ(csvUnits("all.txt"), expectedUnits());

  // Command lines left out; the rest keep their ids and contexts.
  const auto skipped = run({"text", "export", "--skip-lines", "^@", "-o", "some.csv", "data.pak"});
  ASSERT_EQ(skipped.exitStatus, 0) << skipped.err;
  std::map<std::string, std::string> expected = expectedUnits();
  expected.erase("scenario/op.txt:4");
  EXPECT_EQ(csvUnits("some.csv"), expected);

  // A tree from either unpack gives the same units as the archive.
  unpack("u8", true);
  unpack("st", false);
  for (const std::string tree : {"u8", "u8/data_pak", "st"}) {
    ASSERT_EQ(run({"text", "export", "-o", "tree.csv", tree}).exitStatus, 0) << tree;
    EXPECT_EQ(csvUnits("tree.csv"), expectedUnits()) << tree;
  }
}

TEST_F(TextKit, ScriptedTranslationIsRefusedWithExactlyItsProblemsThenImportedAndPacked) {
  ASSERT_EQ(run({"text", "export", "-o", "all.po", "data.pak"}).exitStatus, 0);
  const std::string wide(31, 'W');
  const auto translation = [&](const std::string& source, bool fixed) -> std::string {
    if (source == "@bg 01") return fixed ? u8"@bg 01" : u8"caf\u00e9";
    if (source == u8"最後の行") return fixed ? u8"最後の訳" : u8"二行に\\n分けた";
    if (source == u8"一行目") return fixed ? u8"訳した一行目" : u8"とても長い" + wide;
    return u8"【訳】" + source + u8"、ですね";
  };
  write("bad.po",
        translatedPo(file("all.po"), [&](const std::string& s) { return translation(s, false); }));
  write("good.po",
        translatedPo(file("all.po"), [&](const std::string& s) { return translation(s, true); }));
  const std::string good = file("good.po");
  const auto lineOf = [](const std::string& po, const std::string& needle) {
    const size_t at = po.find(needle);
    return std::to_string(std::count(po.begin(), po.begin() + at, '\n') + 1);
  };

  for (const bool asUtf8 : {true, false}) {
    SCOPED_TRACE(asUtf8 ? "unpack --text utf-8" : "unpack");
    const std::string tree = asUtf8 ? "u8" : "st";
    unpack(tree, asUtf8);
    const auto before = testing::readTree(dir.native(tree));
    const auto refused = run({"text", "import", "--max-width", "40", "bad.po", tree});
    EXPECT_EQ(refused.exitStatus, 1);
    const std::string bad = file("bad.po");
    const std::string expected =
        u8"miroha: bad.po:" + lineOf(bad, u8"msgstr \"caf") +
        u8": scenario/op.txt:4: 訳の 4 文字目の U+00E9 'é' は CP932 で表せません\n" +
        u8"miroha: bad.po:" + lineOf(bad, u8"msgstr \"二行に") +
        u8": scenario/op.txt:8: 訳に改行があります\n" + u8"miroha: bad.po:" +
        lineOf(bad, u8"msgstr \"とても長い") +
        u8": scenario/lf.txt:1: 訳の幅が 41 セルで、40 セルを超えます\n" +
        u8"miroha: 問題が 3 個あるので何も書き込みませんでした (--force "
        u8"で問題のない訳だけを書き込みます)\n";
    EXPECT_EQ(refused.err, expected);
    EXPECT_TRUE(
        testing::treeDifferences(before, testing::readTree(dir.native(tree)), true).empty());

    const auto imported = run({"text", "import", "--max-width", "40", "good.po", tree});
    ASSERT_EQ(imported.exitStatus, 0) << imported.err;
    pack(tree, tree + ".pak");
    // The archive's text entries, converted back, are the translations
    // line for line, each line keeping its end.
    const auto archive = testing::decodeArchiveFile(dir.native(tree + ".pak"));
    ASSERT_TRUE(archive);
    std::map<std::string, std::string> texts;
    for (const auto& entry : archive->entries) {
      if (entry.nested) {
        for (const auto& inner : entry.nested->entries) {
          if (!inner.storedName.ends_with(".txt")) continue;
          texts[entry.storedName + "/" + inner.storedName] = utf8Of(textOf(inner.data));
        }
      } else if (entry.storedName != "sys\\pic.txt") {
        texts[entry.storedName] = utf8Of(textOf(entry.data));
      }
    }
    EXPECT_EQ(texts["scenario\\op.txt"],
              translation(expectedUnits()["scenario/op.txt:1"], true) + "\r\n" +
                  translation(expectedUnits()["scenario/op.txt:2"], true) + "\r\n\r\n@bg 01\r\n" +
                  translation(expectedUnits()["scenario/op.txt:5"], true) + "\r\n" +
                  translation(expectedUnits()["scenario/op.txt:6"], true) + "\r\n" +
                  translation(expectedUnits()["scenario/op.txt:7"], true) + u8"\r\n最後の訳");
    EXPECT_EQ(texts["scenario\\lf.txt"],
              u8"訳した一行目\n\t\n" + translation(utf8Of("二行目、半角ｶﾅ"), true) + "\n");
    EXPECT_EQ(texts["inner.pak/voice\\台詞.txt"],
              translation(utf8Of("「さようなら」"), true) + "\r\n" +
                  translation(utf8Of("名前＝みろは"), true) + "\r\n");
    // What is no text stays as it was.
    const auto original = testing::decodeArchiveFile(dir.native("data.pak"));
    EXPECT_EQ(archive->entries[2].data, original->entries[2].data);
  }
}

TEST_F(TextKit, UntranslatedCatalogueImportedAndPackedRebuildsEveryEntryByteForByte) {
  ASSERT_EQ(run({"text", "export", "-o", "all.po", "data.pak"}).exitStatus, 0);
  ASSERT_EQ(run({"text", "export", "-o", "all.csv", "data.pak"}).exitStatus, 0);
  // Translated as the source, as some tools fill a catalogue.
  write("same.po", translatedPo(file("all.po"), [](const std::string& s) { return s; }));
  for (const bool asUtf8 : {true, false}) {
    for (const std::string catalogue : {"all.po", "all.csv", "same.po"}) {
      SCOPED_TRACE(catalogue + (asUtf8 ? " into unpack --text utf-8" : " into unpack"));
      const std::string tree = std::string(asUtf8 ? "u8-" : "st-") + catalogue;
      unpack(tree, asUtf8);
      const auto before = testing::readTree(dir.native(tree));
      const auto imported = run({"text", "import", catalogue, tree});
      ASSERT_EQ(imported.exitStatus, 0) << imported.err;
      EXPECT_TRUE(
          testing::treeDifferences(before, testing::readTree(dir.native(tree)), true).empty());
      pack(tree, tree + ".pak");
      // The whole archive, the nested one in it included.
      EXPECT_TRUE(testing::readFile(dir.native(tree + ".pak")) ==
                  testing::readFile(dir.native("data.pak")));
    }
  }
}

TEST_F(TextKit, MsgmergeAcrossTwoReleasesKeepsEveryUnchangedTranslation) {
  testing::writeFile(dir.native("v2.pak"), buildPak(scriptEntries(true), {.scrambleKey = 0x5A}));
  ASSERT_EQ(run({"text", "export", "-o", "all.po", "data.pak"}).exitStatus, 0);
  write("v1.po", translatedPo(file("all.po"), [](const std::string& s) { return "T:" + s; }));
  ASSERT_EQ(run({"text", "export", "-o", "v2.pot", "v2.pak"}).exitStatus, 0);
  const auto merged = tool("msgmerge", {"--quiet", "-o", "merged.po", "v1.po", "v2.pot"});
  ASSERT_EQ(merged.exitStatus, 0) << merged.err;
  const auto checked = tool("msgfmt", {"--check", "-o", "/dev/null", "merged.po"});
  EXPECT_EQ(checked.exitStatus, 0) << checked.err;

  // Imported into the second release: every unchanged line translated, the
  // inserted ones and the changed one (a fuzzy guess of msgmerge, if any)
  // as they are.
  unpack("v2", true, "v2.pak");
  const auto imported = run({"text", "import", "merged.po", "v2"});
  ASSERT_EQ(imported.exitStatus, 0) << imported.err;
  std::string expectedOp = u8"新しい一行目\r\n新しい二行目\r\nT:" + utf8Of("かな漢字のテスト。") +
                           "\r\n" + utf8Of("表示を変えた") +
                           "\r\n\r\nT:@bg 01\r\nT:" + utf8Of("「こんにちは」") +
                           "\r\nT:" + utf8Of("\x87\x40\x87\x54\xfa\x4a\xfa\x5c\xed\x40") +
                           "\r\nT:" + utf8Of("「こんにちは」") + u8"\r\nT:最後の行";
  EXPECT_EQ(file("v2/v2_pak/scenario/op.txt"), expectedOp);
  EXPECT_EQ(file(u8"v2/v2_pak/inner_pak/voice/台詞.txt"),
            "T:" + utf8Of("「さようなら」") + "\r\nT:" + utf8Of("名前＝みろは") + "\r\n");

  const auto stats = run({"text", "diff", "--stats", "data.pak", "v2.pak"});
  EXPECT_EQ(stats.exitStatus, 0) << stats.err;
  EXPECT_EQ(stats.out, u8"新しい行 2、変わった行 1、なくなった行 0、変わらない行 10\n");
  const auto diff = run({"text", "diff", "all.po", "v2.pot"});
  EXPECT_EQ(diff.exitStatus, 0) << diff.err;
  EXPECT_EQ(diff.out,
            u8"+ scenario/op.txt:1: 新しい一行目\n+ scenario/op.txt:2: 新しい二行目\n"
            u8"~ scenario/op.txt:4: " +
                utf8Of("表示ソ能") + " -> " + utf8Of("表示を変えた") + "\n" +
                u8"新しい行 2、変わった行 1、なくなった行 0、変わらない行 10\n")
      << diff.out;
}

TEST_F(TextKit, UnitsTheTreeDoesNotHaveAreReportedAndSkippedAndForceWritesWhatPasses) {
  unpack("u8", true);
  write("other.csv",
        "location,source,target\r\n"
        "scenario/op.txt:2,\xe8\xa1\xa8\xe7\xa4\xba\xe3\x82\xbd\xe8\x83\xbd,OK\r\n"
        "scenario/op.txt:1,changed since,X\r\n"  // the line reads otherwise now
        "nowhere.txt:3,a,b\r\n"
        "scenario/lf.txt:1,\xe4\xb8\x80\xe8\xa1\x8c\xe7\x9b\xae,bad\x07\r\n"
        "scenario/lf.txt:3,\xe4\xba\x8c\xe8\xa1\x8c\xe7\x9b\xae\xe3\x80\x81\xe5\x8d\x8a"
        "\xe8\xa7\x92\xef\xbd\xb6\xef\xbe\x85,a\xef\xbb\xbf"
        "b\r\n");
  const auto refused = run({"text", "import", "other.csv", "u8"});
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_EQ(refused.err,
            u8"miroha: other.csv:3: scenario/op.txt:1: ツリーにない行なので飛ばしました\n"
            u8"miroha: other.csv:4: nowhere.txt:3: ツリーにない行なので飛ばしました\n"
            u8"miroha: other.csv:5: scenario/lf.txt:1: 訳の 4 文字目に制御文字 U+0007 があります\n"
            u8"miroha: other.csv:6: scenario/lf.txt:3: 訳の 2 文字目の U+FEFF '\ufeff' は CP932 "
            u8"で表せません\n"
            u8"miroha: 問題が 2 個あるので何も書き込みませんでした (--force "
            u8"で問題のない訳だけを書き込みます)\n");
  EXPECT_EQ(file("u8/data_pak/scenario/op.txt").substr(0, 40).find("OK"), std::string::npos);
  const auto forced = run({"text", "import", "--force", "other.csv", "u8"});
  EXPECT_EQ(forced.exitStatus, 1);
  EXPECT_TRUE(
      file("u8/data_pak/scenario/op.txt").starts_with(utf8Of("かな漢字のテスト。") + "\r\nOK\r\n"));
  EXPECT_TRUE(file("u8/data_pak/scenario/lf.txt").starts_with(utf8Of("一行目") + "\n"));

  // What cannot be a catalogue, a tree or an option is said so.
  write("broken.po", "msgid \"a\"\nmsgstr \"b\n");
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {{"text", "import", "broken.po", "u8"}, 1, u8"broken.po の 2 行目を読めません"},
      {{"text", "import", "other.csv", "data.pak"}, 1, u8"展開したツリーではありません"},
      {{"text", "import", "--max-width", "0", "other.csv", "u8"}, 2, u8"幅 '0' は使えません"},
      {{"text", "export", "--skip-lines", "(", "data.pak"}, 2, u8"正規表現として読めません"},
      {{"text", "export", "--format", "xliff", "data.pak"}, 2, u8"形式 'xliff' は使えません"},
      {{"text", "export", "other.csv"}, 1, u8"PAK アーカイブでも展開したツリーでもありません"},
      {{"text", "diff", "data.pak"}, 2, u8"引数が足りません"},
  };
  for (const Case& c : cases) {
    const auto result = run(c.arguments);
    EXPECT_EQ(result.exitStatus, c.status) << c.arguments[1] << " " << result.err;
    EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
  }
}

TEST_F(TextKit, ALinkInTheTreeIsNeitherReadNorWrittenThrough) {
  unpack("u8", true);
  ASSERT_EQ(run({"text", "export", "-o", "all.po", "data.pak"}).exitStatus, 0);
  write("all-x.po", translatedPo(file("all.po"), [](const std::string& s) { return "X" + s; }));
  // The folder of a script made a link to a folder outside the tree.
  const std::string outside = dir.native("outside");
  std::filesystem::create_directories(outside);
  std::filesystem::copy_file(dir.native("u8/data_pak/scenario/op.txt"), outside + "/op.txt");
  std::filesystem::copy_file(dir.native("u8/data_pak/scenario/lf.txt"), outside + "/lf.txt");
  const std::string before = file("outside/op.txt");
  std::filesystem::remove_all(dir.native("u8/data_pak/scenario"));
  std::filesystem::create_directory_symlink(outside, dir.native("u8/data_pak/scenario"));
  const auto imported = run({"text", "import", "all-x.po", "u8"});
  EXPECT_EQ(imported.exitStatus, 1);
  EXPECT_NE(imported.err.find(u8"scenario/op.txt: ツリーの外を指すかもしれないリンク"),
            std::string::npos)
      << imported.err;
  EXPECT_EQ(file("outside/op.txt"), before);
  // The rest of the tree is translated.
  EXPECT_TRUE(file(u8"u8/data_pak/inner_pak/voice/台詞.txt").starts_with("X"));
}

// Random CP932 text: ASCII, half-width katakana, double-byte characters of
// every lead byte (0x5C and 0x7C trails, the NEC and IBM rows, the
// user-defined area), tabs, empty lines, CRLF and LF.
std::string randomCp932(std::mt19937& random) {
  std::string text;
  const int lines = std::uniform_int_distribution<int>(0, 12)(random);
  for (int l = 0; l < lines; ++l) {
    const int length = std::uniform_int_distribution<int>(0, 20)(random);
    for (int c = 0; c < length; ++c) {
      const int kind = std::uniform_int_distribution<int>(0, 9)(random);
      if (kind < 2) {
        text += static_cast<char>(std::uniform_int_distribution<int>(0x20, 0x7E)(random));
      } else if (kind == 2) {
        text += static_cast<char>(std::uniform_int_distribution<int>(0xA1, 0xDF)(random));
      } else if (kind == 3) {
        text += '\t';
      } else {
        for (;;) {
          const int lead = std::uniform_int_distribution<int>(0, 1)(random)
                               ? std::uniform_int_distribution<int>(0x81, 0x9F)(random)
                               : std::uniform_int_distribution<int>(0xE0, 0xFC)(random);
          const int trail =
              kind == 4 ? 0x5C : std::uniform_int_distribution<int>(0x40, 0xFC)(random);
          const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
          if (isCp932Text(reinterpret_cast<const uint8_t*>(pair.data()), 2)) {
            text += pair;
            break;
          }
        }
      }
    }
    if (l + 1 < lines || std::uniform_int_distribution<int>(0, 1)(random)) {
      text += std::uniform_int_distribution<int>(0, 1)(random) ? "\r\n" : "\n";
    }
  }
  return text;
}

TEST_F(TextKit, FuzzedCorpusOfCp932TextsGoesRoundUntranslatedAndTranslated) {
  std::mt19937 random(37);
  std::vector<PakEntrySpec> entries;
  for (int i = 0; i < 60; ++i) {
    entries.push_back({"corpus\\t" + std::to_string(i) + ".txt", bytesOf(randomCp932(random))});
  }
  testing::writeFile(dir.native("corpus.pak"), buildPak(entries, {}));
  const auto original = testing::decodeArchiveFile(dir.native("corpus.pak"));
  ASSERT_TRUE(original);
  ASSERT_EQ(run({"text", "export", "-o", "corpus.po", "corpus.pak"}).exitStatus, 0);
  EXPECT_EQ(tool("msgfmt", {"--check", "-o", "/dev/null", "corpus.po"}).exitStatus, 0);
  write("same.po", translatedPo(file("corpus.po"), [](const std::string& s) { return s; }));
  // Every line translated by a marker in front: what comes back is each line
  // of the original with it.
  write("marked.po", translatedPo(file("corpus.po"), [](const std::string& s) { return "#" + s; }));
  for (const bool asUtf8 : {true, false}) {
    SCOPED_TRACE(asUtf8 ? "unpack --text utf-8" : "unpack");
    const std::string tree = asUtf8 ? "u8" : "st";
    unpack(tree, asUtf8, "corpus.pak");
    const auto same = run({"text", "import", "same.po", tree});
    ASSERT_EQ(same.exitStatus, 0) << same.err;
    pack(tree, tree + ".pak", "corpus");
    EXPECT_TRUE(testing::readFile(dir.native(tree + ".pak")) ==
                testing::readFile(dir.native("corpus.pak")));

    const auto marked = run({"text", "import", "marked.po", tree});
    ASSERT_EQ(marked.exitStatus, 0) << marked.err;
    pack(tree, tree + "-marked.pak", "corpus");
    const auto rebuilt = testing::decodeArchiveFile(dir.native(tree + "-marked.pak"));
    ASSERT_TRUE(rebuilt);
    ASSERT_EQ(rebuilt->entries.size(), original->entries.size());
    for (size_t e = 0; e < original->entries.size(); ++e) {
      std::string expected;
      for (const TextLine& line : splitTextLines(utf8Of(textOf(original->entries[e].data)))) {
        expected += (holdsText(line.text) ? "#" : "") + line.text + line.end;
      }
      // Compared as text: a translated line is written with each
      // character's default code.
      EXPECT_EQ(utf8Of(textOf(rebuilt->entries[e].data)), expected) << original->entries[e].name;
    }
  }
}

}  // namespace
}  // namespace miroha
