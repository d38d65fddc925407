// Text for translators through the real program: an archive of CP932
// scripts converted with and without --text utf-8 (iconv agrees on every
// converted file, the rest are as stored), unpacked as UTF-8 and packed back
// byte for byte, edited and packed as CP932, and refused where a character
// has no CP932 form.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "job/manifest.h"
#include "pack/pack_fixtures.h"
#include "support/pak_builder.h"
#include "support/temp_dir.h"

namespace miroha {
namespace {

using testing::Bytes;
using testing::buildPak;
using testing::miroha;
using testing::PakEntrySpec;
using testing::TempDir;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }
std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A PNG as the content check takes it (its chunks' CRCs are not checked).
std::string minimalPng() {
  std::string png = "\x89PNG\r\n\x1a\n";
  const auto chunk = [&](const std::string& type, const std::string& data) {
    const uint32_t size = static_cast<uint32_t>(data.size());
    png += std::string{static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                       static_cast<char>(size >> 8), static_cast<char>(size)};
    png += type + data + std::string(4, '\0');
  };
  chunk("IHDR", std::string("\0\0\0\1\0\0\0\1\x08\x02\0\0\0", 13));
  chunk("IDAT", "x");
  chunk("IEND", "");
  return png;
}

// The scripts: kana and kanji, trail bytes 0x5C (表, ソ, 能), half-width
// kana, CRLF and LF, the NEC row 13 and the IBM extensions in both their
// forms, 0x8160; and what is not text: a stray 0x80, a binary .dat, a .txt
// that is a PNG; a .dat that is CP932 text but has no text extension.
const std::map<std::string, std::string>& scripts() {
  static const std::map<std::string, std::string> files = {
      {"scenario\\op.txt",
       std::string("かな漢字のテスト。\r\n表示ソ能\r\n半角ｶﾀｶﾅﾃｽﾄ\r\n") +
           "\x87\x40\x87\x54\x87\x90\xfa\x4a\xfa\x5c\xed\x40\xee\xf9\x81\xca\x81\x60\r\n"},
      {"scenario\\lf.txt", "一行目\n二行目\n\xfa\x54\xfa\x54\x87\x54\n"},
      {"sys\\CONFIG.INI", "[画面]\r\n名前=みろは\r\n"},
      {"sys\\stray.txt", "abc\x80 def"},
      {"sys\\bin.dat", std::string("\0\1\2\3binary", 10)},
      {"sys\\pic.txt", minimalPng()},
      {"sys\\plain.dat", "漢字だけ"},
  };
  return files;
}

Bytes innerArchive() {
  return buildPak({{"voice\\台詞.txt", bytesOf("「こんにちは」\r\n")},
                   {"voice\\raw.bin", bytesOf("\x01\x02")}},
                  {.version = 4});
}

std::vector<PakEntrySpec> entries() {
  std::vector<PakEntrySpec> list;
  uint64_t second = 1600000000;
  for (const auto& [name, text] : scripts()) {
    list.push_back({name, bytesOf(text), fileTimeFromUnix(second++)});
  }
  list.push_back({"inner.pak", innerArchive(), fileTimeFromUnix(second)});
  return list;
}

// Which output files --text utf-8 converts (native paths below data_pak/).
const std::vector<std::string> kConverted = {"scenario/op.txt", "scenario/lf.txt",
                                             "sys/CONFIG.INI", u8"inner_pak/voice/台詞.txt"};

class TextWorkflow : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::writeFile(dir.native("data.pak"),
                       buildPak(entries(), {.index = testing::PakIndexStorage::unpacked}));
  }

  testing::ProcessResult run(const std::vector<std::string>& arguments) {
    return miroha(arguments, dir.path());
  }

  std::string iconv(const std::string& from, const std::string& to, const std::string& path) {
    const auto result = testing::runProcess("iconv", {"-f", from, "-t", to, dir.native(path)});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    return result.out;
  }

  std::string file(const std::string& path) { return textOf(testing::readFile(dir.native(path))); }

  void unpackAsUtf8() {
    const auto result = run({"unpack", "-q", "--text", "utf-8", "-o", "u", "data.pak"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
  }

  testing::ProcessResult pack(const std::string& out) {
    return run({"pack", "--manifest", "u/data_pak.manifest.json", "-o", out, "u/data_pak"});
  }

  TempDir dir;
};

TEST_F(TextWorkflow, ConvertWritesTextAsUtf8OnlyWhenAsked) {
  ASSERT_EQ(run({"convert", "-q", "-o", "stored", "data.pak"}).exitStatus, 0);
  const auto converted = run({"convert", "-q", "--text", "utf-8", "-o", "utf8", "data.pak"});
  ASSERT_EQ(converted.exitStatus, 0) << converted.err;
  EXPECT_EQ(converted.err, "");

  const std::vector<std::string> files = testing::listFiles(dir.native("stored/data_pak"));
  ASSERT_EQ(files, testing::listFiles(dir.native("utf8/data_pak")));
  ASSERT_EQ(files.size(), 9u);  // the PNG came out as pic.png
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const std::string stored = file("stored/data_pak/" + path);
    const std::string utf8 = file("utf8/data_pak/" + path);
    if (std::find(kConverted.begin(), kConverted.end(), path) != kConverted.end()) {
      EXPECT_EQ(utf8, iconv("CP932", "UTF-8", "stored/data_pak/" + path));
      EXPECT_NE(utf8, stored);
    } else {
      EXPECT_EQ(utf8, stored);
    }
  }
  EXPECT_EQ(file(u8"utf8/data_pak/inner_pak/voice/台詞.txt"), u8"「こんにちは」\r\n");
  EXPECT_EQ(file("stored/data_pak/sys/pic.png"), minimalPng());
}

TEST_F(TextWorkflow, ListMarksWhatWouldBeTakenAsText) {
  const auto listed = run({"list", "--json", "data.pak"});
  ASSERT_EQ(listed.exitStatus, 0) << listed.err;
  for (const char* text : {"\"scenario/op.txt\"", "\"scenario/lf.txt\"", "\"sys/CONFIG.INI\"",
                           u8"\"voice/台詞.txt\""}) {
    const size_t at = listed.out.find(text);
    ASSERT_NE(at, std::string::npos) << text;
    const std::string rest = listed.out.substr(at, listed.out.find('}', at) - at);
    EXPECT_NE(rest.find("\"text\": true"), std::string::npos) << text;
  }
  // Four text entries in all: no other entry is marked.
  size_t marks = 0;
  for (size_t at = 0; (at = listed.out.find("\"text\": true", at)) != std::string::npos; ++at) {
    ++marks;
  }
  EXPECT_EQ(marks, 4u);
  // --text-ext adds an extension.
  const auto more = run({"list", "--json", "--text-ext", ".DAT", "data.pak"});
  ASSERT_EQ(more.exitStatus, 0) << more.err;
  marks = 0;
  for (size_t at = 0; (at = more.out.find("\"text\": true", at)) != std::string::npos; ++at) {
    ++marks;
  }
  EXPECT_EQ(marks, 5u);  // plain.dat; bin.dat is no text
}

TEST_F(TextWorkflow, UnpackedAsUtf8AndPackedWithoutAnEditTheArchiveIsTheSame) {
  ASSERT_NO_FATAL_FAILURE(unpackAsUtf8());
  EXPECT_EQ(file("u/data_pak/scenario/lf.txt"), u8"一行目\n二行目\n￢￢Ⅰ\n");
  const std::string manifest = file("u/data_pak.manifest.json");
  EXPECT_NE(manifest.find("\"manifestVersion\": 2"), std::string::npos);
  EXPECT_NE(manifest.find("\"code\": \"fa54\""), std::string::npos);
  const auto packed = pack("re.pak");
  ASSERT_EQ(packed.exitStatus, 0) << packed.err;
  EXPECT_TRUE(testing::readFile(dir.native("re.pak")) == testing::readFile(dir.native("data.pak")));

  // The same with the nested archive unpacked into a directory: every entry
  // comes back byte for byte.
  std::filesystem::remove_all(dir.native("u"));
  ASSERT_EQ(run({"unpack", "-q", "--nested", "--text", "utf-8", "-o", "u", "data.pak"}).exitStatus,
            0);
  EXPECT_EQ(file(u8"u/data_pak/inner_pak/voice/台詞.txt"), u8"「こんにちは」\r\n");
  ASSERT_EQ(pack("nested.pak").exitStatus, 0);
  const auto original = testing::decodeArchiveFile(dir.native("data.pak"));
  const auto rebuilt = testing::decodeArchiveFile(dir.native("nested.pak"));
  ASSERT_TRUE(original.has_value() && rebuilt.has_value());
  EXPECT_EQ(testing::differenceBetween(*original, *rebuilt, true), "");
}

TEST_F(TextWorkflow, AnEditedLineGoesInAsCp932AndComesBackAsEdited) {
  ASSERT_NO_FATAL_FAILURE(unpackAsUtf8());
  std::string text = file("u/data_pak/scenario/op.txt");
  const std::string before = u8"かな漢字のテスト。";
  const std::string after = u8"仮名と漢字を交えた、もっと長い試験の文でございます。";
  ASSERT_NE(text.find(before), std::string::npos);
  text.replace(text.find(before), before.size(), after);
  testing::writeFile(dir.native("u/data_pak/scenario/op.txt"), text);
  const auto packed = pack("edited.pak");
  ASSERT_EQ(packed.exitStatus, 0) << packed.err;

  const auto archive = testing::decodeArchiveFile(dir.native("edited.pak"));
  ASSERT_TRUE(archive.has_value());
  const auto entry = std::find_if(archive->entries.begin(), archive->entries.end(),
                                  [](const auto& e) { return e.storedName == "scenario\\op.txt"; });
  ASSERT_NE(entry, archive->entries.end());
  // CP932 in the archive, with the other line's forms kept as they were.
  std::string expected = scripts().at("scenario\\op.txt");
  const std::string oldLine = "かな漢字のテスト。";
  expected.replace(0, oldLine.size(), "仮名と漢字を交えた、もっと長い試験の文でございます。");
  EXPECT_EQ(textOf(entry->data), expected);
  // Converted again, it reads as edited.
  ASSERT_EQ(run({"convert", "-q", "--text", "utf-8", "-o", "again", "edited.pak"}).exitStatus, 0);
  EXPECT_EQ(file("again/edited_pak/scenario/op.txt"), text);
}

TEST_F(TextWorkflow, ACharacterWithoutACp932FormStopsThePackWithItsPlace) {
  ASSERT_NO_FATAL_FAILURE(unpackAsUtf8());
  const std::string path = "u/data_pak/scenario/lf.txt";
  testing::writeFile(dir.native(path), file(path) + u8"Café\n");
  const auto japanese = miroha({"pack", "--manifest", "u/data_pak.manifest.json", "-o", "bad.pak",
                               "u/data_pak"},
                              dir.path());
  EXPECT_EQ(japanese.exitStatus, 1);
  EXPECT_NE(japanese.err.find(u8"U+00E9 '\xc3\xa9'"), std::string::npos) << japanese.err;
  EXPECT_NE(japanese.err.find(u8"4 行 4 文字目"), std::string::npos) << japanese.err;
  EXPECT_NE(japanese.err.find("scenario/lf.txt"), std::string::npos) << japanese.err;
  EXPECT_FALSE(testing::exists(dir.native("bad.pak")));
  const auto inEnglish = testing::runProcess(
      testing::programPath("miroha"),
      {"pack", "--manifest", "u/data_pak.manifest.json", "-o", "bad.pak", "u/data_pak"},
      dir.path(), {}, {{"LANGUAGE", "en"}, {"LANG", "en_US.UTF-8"}});
  EXPECT_NE(inEnglish.err.find(u8"U+00E9 '\xc3\xa9' at line 4, column 4 of "), std::string::npos)
      << inEnglish.err;
  EXPECT_NE(inEnglish.err.find("scenario/lf.txt has no CP932 form"), std::string::npos);

  // Bytes that are not UTF-8 are refused the same way.
  testing::writeFile(dir.native(path), std::string("ok\nab\xff\n"));
  const auto notUtf8 = pack("bad.pak");
  EXPECT_EQ(notUtf8.exitStatus, 1);
  EXPECT_NE(notUtf8.err.find(u8"2 行 3 文字目のバイト 0xFF"), std::string::npos) << notUtf8.err;
  EXPECT_FALSE(testing::exists(dir.native("bad.pak")));
}

// A file still as unpack wrote it must give the bytes the manifest's
// checksum names: a manifest whose forms were lost cannot pass it off.
TEST_F(TextWorkflow, AnUneditedFileThatDoesNotEncodeToItsChecksumIsRefused) {
  ASSERT_NO_FATAL_FAILURE(unpackAsUtf8());
  Manifest manifest;
  ManifestProblem problem;
  ASSERT_TRUE(manifestFromJson(file("u/data_pak.manifest.json"), &manifest, &problem));
  size_t cleared = 0;
  for (ManifestEntry& entry : manifest.archive.entries) {
    if (entry.text.has_value() && !entry.text->forms.empty()) {
      entry.text->forms.clear();
      ++cleared;
    }
  }
  ASSERT_EQ(cleared, 2u);
  testing::writeFile(dir.native("u/data_pak.manifest.json"), manifestToJson(manifest));
  const auto packed = pack("lost.pak");
  EXPECT_EQ(packed.exitStatus, 1) << packed.err;
  EXPECT_NE(packed.err.find(u8"元のバイト列に戻りません"), std::string::npos) << packed.err;
  EXPECT_FALSE(testing::exists(dir.native("lost.pak")));
}

TEST_F(TextWorkflow, UnknownEncodingsAndExtensionsAreUsageErrors) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"convert", "--text", "latin1", "data.pak"},
        {"unpack", "--text", "", "data.pak"},
        {"convert", "--text", "utf-8", "--text-ext", "a/b", "data.pak"},
        {"list", "--text-ext", ".", "data.pak"}}) {
    const auto result = run(arguments);
    EXPECT_EQ(result.exitStatus, 2) << arguments[1] << " " << arguments[2] << result.err;
  }
}

}  // namespace
}  // namespace miroha
