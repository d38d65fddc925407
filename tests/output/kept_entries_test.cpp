// No entry lost, through `miroha convert`: bitmaps as other tools write them
// convert to their pixels, and an entry that cannot be converted for a reason
// in its data is afterwards found as it is stored, beside the unchanged log
// line of its failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/third_party.h"
#include "support/bmp_builder.h"
#include "support/bytes.h"
#include "support/grp_builder.h"
#include "support/pak_builder.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace miroha {
namespace {

namespace fs = std::filesystem;
using testing::buildPak;
using testing::Bytes;
using testing::listFiles;
using testing::PakEntrySpec;
using testing::programPath;
using testing::runProcess;
using testing::TempDir;

// The RGB bytes of an RGBA picture.
Bytes rgbOf(const Bytes& rgba) {
  Bytes rgb;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) rgb.insert(rgb.end(), &rgba[i], &rgba[i + 3]);
  return rgb;
}

class KeptEntries : public ::testing::Test {
 protected:
  testing::ProcessResult convert(const std::string& archive, const std::string& format) {
    return runProcess(programPath("miroha"),
                      {"convert", "-o", dir.native("out-" + format), "-f", format, "--", archive},
                      dir.path(), {}, testing::kJapaneseLocale);
  }

  TempDir dir;
};

TEST_F(KeptEntries, RunLengthBitmapsWithRunsIntoTheirPaddingConvertToTheirPixels) {
  struct Sample {
    std::string name;
    uint32_t width;
    Bytes reference;
  };
  std::vector<Sample> samples;
  std::vector<PakEntrySpec> entries;
  for (const uint32_t width : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 317u}) {
    for (const bool four : {false, true}) {
      const std::string name = std::string(four ? "rle4-" : "rle8-") + std::to_string(width);
      const testing::RunLengthSample sample =
          four ? testing::rle4IntoPadding(dir, width, 6) : testing::imageMagickRle8(dir, width, 6);
      ASSERT_FALSE(sample.file.empty()) << name;
      entries.push_back({name + ".bmp", sample.file});
      samples.push_back({name, width, sample.reference});
    }
  }
  testing::writeFile(dir.native("pictures.pak"), buildPak(entries));
  for (const std::string format : {"bmp", "png"}) {
    SCOPED_TRACE(format);
    const auto result = convert("pictures.pak", format);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    std::vector<std::string> files;
    for (const Sample& sample : samples) {
      files.push_back(dir.native("out-" + format + "/pictures_pak/" + sample.name + "." + format));
    }
    const std::vector<testing::DecodedImage> decoded = testing::decodeWithPillow(files);
    ASSERT_EQ(decoded.size(), samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
      EXPECT_EQ(decoded[i].width, samples[i].width) << samples[i].name;
      EXPECT_EQ(rgbOf(decoded[i].rgba), rgbOf(samples[i].reference)) << samples[i].name;
    }
  }
}

TEST_F(KeptEntries, BitmapsWithAGapBeforeTheirPixelsAreReadFromWhereTheFileSays) {
  // The same pictures with and without 22 bytes between the colour table and
  // the pixels; both convert to the same upright, unshifted picture.
  std::vector<PakEntrySpec> entries;
  for (const uint16_t bits : {uint16_t{24}, uint16_t{8}}) {
    testing::BitmapShape shape;
    shape.width = 7;
    shape.height = 5;
    shape.bitCount = bits;
    if (bits == 8) {
      Bytes table;
      for (int i = 0; i < 256; ++i) {
        table.insert(table.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                   static_cast<uint8_t>(i * 7), 0});
      }
      testing::setColourTable(shape, table);
    }
    testing::fillPixels(shape, [&](int32_t x, int32_t y, uint8_t* pixel) {
      for (uint32_t b = 0; b < bits / 8u; ++b) pixel[b] = static_cast<uint8_t>(x * 37 + y * 11 + b);
    });
    const std::string name = "gap" + std::to_string(bits);
    entries.push_back({name + "-plain.bmp", testing::buildBitmap(shape)});
    shape.gapBeforePixels = 22;
    entries.push_back({name + "-gap.bmp", testing::buildBitmap(shape)});
  }
  testing::writeFile(dir.native("gaps.pak"), buildPak(entries));
  for (const std::string format : {"bmp", "png"}) {
    SCOPED_TRACE(format);
    const auto result = convert("gaps.pak", format);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    for (const std::string name : {"gap24", "gap8"}) {
      const std::string base = dir.native("out-" + format + "/gaps_pak/" + name);
      const auto decoded =
          testing::decodeWithPillow({base + "-plain." + format, base + "-gap." + format});
      ASSERT_EQ(decoded.size(), 2u);
      EXPECT_EQ(decoded[1].rgba, decoded[0].rgba) << name;
    }
  }
}

// A version-5 archive whose index claims ten million records: its index would
// take over a gigabyte, far more than its 190 bytes can expand to, and is
// never allocated.
Bytes archiveWithAnOversizedIndex() {
  Bytes bytes = buildPak({{"a.txt", testing::bytesOf("a")}});
  testing::putU32(bytes, testing::kPakFileCountField, 10500000);
  return bytes;
}

// A 32-bit picture of 16384 x 16385 pixels, packed: its bitmap would take
// more than a gigabyte and is refused. The packed data repeats one group of
// eight references of 18 bytes each.
Bytes pictureTooLargeToBuild() {
  constexpr uint32_t kWidth = 16384;
  constexpr uint32_t kHeight = 16385;
  const uint64_t pixels = uint64_t{kWidth} * 4 * kHeight;
  const uint64_t groups = (pixels + 143) / 144;
  Bytes file(116, 0);
  file.reserve(116 + groups * 17);
  for (uint64_t g = 0; g < groups; ++g) {
    file.push_back(0x00);
    for (int r = 0; r < 8; ++r) file.insert(file.end(), {0x00, 0x0F});
  }
  testing::putU32(file, testing::kGrpPackedSizeField, static_cast<uint32_t>(file.size() - 116));
  testing::putU32(file, testing::kGrpWidthField, kWidth);
  testing::putU32(file, testing::kGrpHeightField, kHeight);
  testing::putU32(file, testing::kGrpBitsPerPixelField, 32);
  return file;
}

// Archives nested one level deeper than the converter unpacks.
Bytes archiveNestedTooDeep() {
  Bytes archive = buildPak({{"leaf.txt", testing::bytesOf("leaf")}});
  for (int level = 0; level < 17; ++level) archive = buildPak({{"deep.pak", archive}});
  return archive;
}

TEST_F(KeptEntries, EntriesThatCannotBeConvertedAreKeptAsTheyAreStored) {
  struct Case {
    const char* name;  // the entry, and the file expected afterwards
    Bytes bytes;
    std::string logLine;  // the failure's line, unchanged
  };
  const std::string below = dir.native("data.pak") + "/";
  const std::vector<Case> cases = {
      {"broken.bmp", testing::brokenRunLengthBitmap(),
       u8"ストリームへの出力エラー(画像出力): " + dir.native("out-bmp/data_pak/broken.bmp") + "(" +
           below + "broken.bmp)"},
      {"index.pak", archiveWithAnOversizedIndex(),
       u8"インデックスが 1.1 GB に展開されます(格納サイズ 190 B)。"
       u8"収まらないため格納されたまま書き出しました(" +
           below + "index.pak)"},
      {"huge.grp", pictureTooLargeToBuild(),
       u8"メモリの確保に失敗(用途: 展開先ビットマップ領域(GRPデータ展開), "
       u8"size:1073807414[Byte])(" +
           below + "huge.grp/huge.grp)"},
  };
  std::vector<PakEntrySpec> entries;
  for (const Case& c : cases) entries.push_back({c.name, c.bytes});
  entries.push_back({"ok.txt", testing::bytesOf("fine")});
  testing::writeFile(dir.native("data.pak"), buildPak(entries));

  const auto result = convert("data.pak", "bmp");
  EXPECT_EQ(result.exitStatus, 1);
  std::string expectedLog;
  for (const Case& c : cases) expectedLog += c.logLine + "\n";
  EXPECT_EQ(result.err, expectedLog);
  for (const Case& c : cases) {
    EXPECT_EQ(testing::readFile(dir.native(std::string("out-bmp/data_pak/") + c.name)), c.bytes)
        << c.name;
  }
  std::vector<std::string> expected{"data_pak/broken.bmp", "data_pak/huge.grp",
                                    "data_pak/index.pak", "data_pak/ok.txt"};
  EXPECT_EQ(listFiles(dir.native("out-bmp")), expected);
}

TEST_F(KeptEntries, AnArchiveNestedTooDeepIsKeptAtTheBound) {
  const Bytes inner = archiveNestedTooDeep();
  testing::writeFile(dir.native("data.pak"), buildPak({{"deep.pak", inner}}));
  const auto result = convert("data.pak", "bmp");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.err.find(u8"アーカイブの入れ子が深すぎます(PAK展開)"), std::string::npos)
      << result.err;
  const std::vector<std::string> files = listFiles(dir.native("out-bmp"));
  ASSERT_EQ(files.size(), 1u);
  // Sixteen levels unpacked; the seventeenth is the file, as stored at its
  // level.
  Bytes stored = buildPak({{"leaf.txt", testing::bytesOf("leaf")}});
  EXPECT_EQ(std::count(files[0].begin(), files[0].end(), '/'), 17) << files[0];
  EXPECT_EQ(fs::path(files[0]).filename(), "deep.pak");
  EXPECT_EQ(testing::readFile(dir.native("out-bmp/" + files[0])), buildPak({{"deep.pak", stored}}));
}

}  // namespace
}  // namespace miroha
