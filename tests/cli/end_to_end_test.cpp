// Whole conversions through `miroha convert`, on archives and pictures made by
// the test builders: the output tree a user finds afterwards.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "support/grp_builder.h"
#include "support/numbered_name.h"
#include "support/pak_builder.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace miroha {
namespace {

using testing::buildGrp;
using testing::buildPak;
using testing::GrpStorage;
using testing::listFiles;
using testing::numberedName;
using testing::programPath;
using testing::runProcess;
using testing::samplePicture;
using testing::TempDir;

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// A picture whose fourth bytes vary: it has alpha.
std::vector<uint8_t> translucentGrp() {
  // Six by five pixels of four bytes each, so index 3 is the first pixel's fourth byte and a step
  // of 4 reaches the next one. The bytes become 3, 7, 11 and so on, never 255 in a picture this
  // small.
  auto picture = samplePicture(6, 5, 32);
  for (size_t i = 3; i < picture.pixels.size(); i += 4) picture.pixels[i] = static_cast<uint8_t>(i);
  return buildGrp(picture);
}

// Takes the bit depth, so one helper gives the 8, 24 and 32 bit pictures of the tests. It asks for
// unpacked storage, while translucentGrp() keeps the builder's default.
std::vector<uint8_t> opaqueGrp(uint32_t bits) {
  auto picture = samplePicture(6, 5, bits);
  if (bits == 32) {
    // A 32 bit picture has fourth bytes even when nothing shows through. Setting them all to 255
    // makes the case that "png-alpha" must still write as a bitmap.
    for (size_t i = 3; i < picture.pixels.size(); i += 4) picture.pixels[i] = 255;
  }
  return buildGrp(picture, {.storage = GrpStorage::unpacked});
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own
// directory and no output tree.
class EndToEnd : public ::testing::Test {
 protected:
  // Runs in the temporary directory, so `files` can be plain names relative to it. The "--" ends
  // the options: a file name after it can't be read as one. The empty function means no interrupt
  // is sent, and the Japanese locale fixes the language of the messages that tests compare.
  testing::ProcessResult convert(const std::vector<std::string>& options,
                                 const std::vector<std::string>& files) {
    std::vector<std::string> arguments{"convert", "-o", dir.native("out")};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back("--");
    arguments.insert(arguments.end(), files.begin(), files.end());
    return runProcess(programPath("miroha"), arguments, dir.path(), {}, testing::kJapaneseLocale);
  }
  // Tests compare this list as a whole, so order counts: expected lists are written in byte order,
  // where "_a.txt" comes before "a.txt".
  std::vector<std::string> outputFiles() { return listFiles(dir.native("out")); }

  TempDir dir;
};

TEST_F(EndToEnd, ArchiveWithEveryKindOfEntry) {
  // The nested archive has another version than the builder's default, and the outer one is
  // scrambled, so one run has to read two different kinds of archive.
  const auto inner =
      buildPak({{"voice.txt", bytesOf("v")}, {"face.grp", opaqueGrp(8)}}, {.version = 4});
  testing::writeFile(dir.native("data.pak"), buildPak({{"readme.txt", bytesOf("hello")},
                                                       {"bg/title.grp", opaqueGrp(24)},
                                                       {"inner.pak", inner},
                                                       {"sys/config.dat", bytesOf("a=1")}},
                                                      {.scrambleKey = 0x37}));
  const auto result = convert({}, {"data.pak"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // Each archive becomes a directory with its dot turned into an underscore, at both levels:
  // inner.pak inside data.pak gives data_pak/inner_pak. Pictures become .bmp, the default format,
  // and other entries keep their names.
  const std::vector<std::string> expected{"data_pak/bg/title.bmp", "data_pak/inner_pak/face.bmp",
                                          "data_pak/inner_pak/voice.txt", "data_pak/readme.txt",
                                          "data_pak/sys/config.dat"};
  EXPECT_EQ(outputFiles(), expected);
  EXPECT_EQ(testing::readFile(dir.native("out/data_pak/readme.txt")), bytesOf("hello"));
}

TEST_F(EndToEnd, EntriesJustBelowAndAtFourMebibytesAreWrittenWhole) {
  // 4 MiB is 4 * 1024 * 1024 = 4194304 bytes, so the two entries lie on either side of that
  // boundary.
  std::vector<uint8_t> small(4194303), large(4194304);
  for (size_t i = 0; i < large.size(); ++i) {
    // i * 7 alone repeats every 256 bytes and would hide a misplaced block. The shifted term adds
    // one every 4096 bytes: byte 0 is 0, byte 4096 is 1.
    large[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
    // `small` is one byte shorter, so the last index is valid only for `large`.
    if (i < small.size()) small[i] = static_cast<uint8_t>(i * 13 + (i >> 10));
  }
  testing::writeFile(dir.native("big.pak"), buildPak({{"small.bin", small}, {"large.bin", large}}));
  const auto result = convert({}, {"big.pak"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(testing::readFile(dir.native("out/big_pak/small.bin")), small);
  EXPECT_EQ(testing::readFile(dir.native("out/big_pak/large.bin")), large);
}

TEST_F(EndToEnd, PicturePickedDirectlyLandsInConvert) {
  testing::writeFile(dir.native("title.grp"), opaqueGrp(24));
  const auto result = convert({}, {"title.grp"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  // With no archive to name a directory after, the picture goes into "convert".
  EXPECT_EQ(outputFiles(), std::vector<std::string>{"convert/title.bmp"});
}

TEST_F(EndToEnd, ImageFormatsGiveTheirExtensions) {
  testing::writeFile(dir.native("pics.pak"), buildPak({{"rgb.grp", opaqueGrp(24)},
                                                       {"opaque.grp", opaqueGrp(32)},
                                                       {"alpha.grp", translucentGrp()},
                                                       {"index.grp", opaqueGrp(8)}}));
  struct Case {
    const char* format;
    std::vector<std::string> files;
  } cases[] = {
      {"bmp",
       {"pics_pak/alpha.bmp", "pics_pak/index.bmp", "pics_pak/opaque.bmp", "pics_pak/rgb.bmp"}},
      {"png",
       {"pics_pak/alpha.png", "pics_pak/index.png", "pics_pak/opaque.png", "pics_pak/rgb.png"}},
      {"png-alpha",
       {"pics_pak/alpha.png", "pics_pak/index.bmp", "pics_pak/opaque.bmp", "pics_pak/rgb.bmp"}},
  };
  for (const Case& c : cases) {
    // Names already taken would get an underscore in the next round, so each format needs an empty
    // tree.
    std::filesystem::remove_all(dir.native("out"));
    const auto result = convert({"-f", c.format, "-l", "1"}, {"pics.pak"});
    EXPECT_EQ(result.exitStatus, 0) << c.format << ": " << result.err;
    EXPECT_EQ(outputFiles(), c.files) << c.format;
  }
}

TEST_F(EndToEnd, ConvertingTwiceNeverOverwrites) {
  testing::writeFile(dir.native("data.pak"), buildPak({{"a.txt", bytesOf("1")}}));
  // The second run means something only if the first one wrote its file, hence ASSERT.
  ASSERT_EQ(convert({}, {"data.pak"}).exitStatus, 0);
  ASSERT_EQ(convert({}, {"data.pak"}).exitStatus, 0);
  const std::vector<std::string> expected{"data_pak/_a.txt", "data_pak/a.txt"};
  EXPECT_EQ(outputFiles(), expected);
}

TEST_F(EndToEnd, APictureLibpngRefusesGivesOneLogLineAndNothingElse) {
  // 2,000,000 x 1 pixels at 8 bits: a valid bitmap, wider than libpng writes.
  const uint32_t width = 2000000;
  // 14 bytes of file header and 40 of info header, then 256 palette entries of 4 bytes, then the
  // single row. The width is a multiple of 4, so the row needs no padding. Fields left at zero
  // mean no compression and a full palette.
  std::vector<uint8_t> bmp(54 + 1024 + width, 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  testing::putU32(bmp, 2, static_cast<uint32_t>(bmp.size()));
  testing::putU32(bmp, 10, 54 + 1024);
  testing::putU32(bmp, 14, 40);
  testing::putU32(bmp, 18, width);
  testing::putU32(bmp, 22, 1);
  testing::putU16(bmp, 26, 1);
  testing::putU16(bmp, 28, 8);
  testing::writeFile(dir.native("wide.pak"), buildPak({{"wide.bmp", bmp}}));
  const auto result = convert({"-f", "png"}, {"wide.pak"});
  EXPECT_EQ(result.exitStatus, 1);
  // Comparing the whole of standard error proves there is exactly one line. It names the output
  // file first, then the archive and entry in parentheses.
  EXPECT_EQ(result.err, u8"ストリームへの出力エラー(画像出力): " +
                            dir.native("out/wide_pak/wide.png") + "(" + dir.native("wide.pak") +
                            "/wide.bmp)\n");
}

TEST_F(EndToEnd, CtrlCAndSigtermStopAtTheNextEntryAndExitWith128PlusTheSignal) {
  std::vector<testing::PakEntrySpec> entries;
  // Enough entries that plenty remain when the signal is sent, after about ten files.
  for (int i = 0; i < 20000; ++i) entries.push_back({numberedName("e", i), bytesOf("x"), {}});
  testing::writeFile(dir.native("many.pak"), buildPak(entries));
  for (const int signal : {SIGINT, SIGTERM}) {
    std::filesystem::remove_all(dir.native("out"));
    // Calls runProcess itself because convert() can't pass a condition and a signal. The archive
    // is given twice, so a job that stopped only between archives would have written all 20000
    // entries of the first.
    const auto result = runProcess(
        programPath("miroha"), {"convert", "-o", dir.native("out"), "many.pak", "many.pak"},
        dir.path(), [&] { return outputFiles().size() >= 10; }, testing::kJapaneseLocale, signal);
    // 130 for SIGINT and 143 for SIGTERM, as a shell reports them.
    EXPECT_EQ(result.exitStatus, 128 + signal) << result.err;
    const size_t written = outputFiles().size();
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, 20000u);
    // Only fixed parts of the message are searched for, since the number of files done differs
    // from run to run.
    EXPECT_NE(result.err.find(u8"ユーザによる中断が発生しました"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(u8"個のファイルを処理したところで中断しました"), std::string::npos)
        << result.err;
  }
}

}  // namespace
}  // namespace miroha
