/*
 * Runs writeImage over small bitmaps built in memory and checks the files, messages and progress
 * calls that result. Each source picture has pixels computed from its coordinates; expectedRgba
 * turns the same bytes into top-down RGBA, and ImageMagick decodes the written file for the
 * comparison. Tests pick a format through chooseImageFormat, which fills the fixture's options,
 * and then call write. Path state lasts for the whole test, so a second write of the same entry
 * gets an underscore in front of its name, and several tests use that to tell two outputs apart.
 * Fault hooks are removed before the results are checked.
 */
#include "output/image_encoders.h"
#include "output/image_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/reporting.h"
#include "io/memory_stream.h"
#include "support/third_party.h"
#include "support/writer_fixture.h"
#include "platform/encoding.h"
#include "platform/file_system.h"
#include "support/bmp_builder.h"
#include "support/fake_streams.h"

namespace miroha {
namespace {

namespace fs = std::filesystem;
using testing::BitmapShape;
using testing::Bytes;
using testing::getS32;
using testing::getU16;
using testing::getU32;
using testing::kEntryTime;
using testing::modificationTime;
namespace bmp = testing::bmp;

// A BMP file with a 40-byte header and the colour table counted in
// biClrUsed. `pixel` gives the value of pixel x in stored row r (the first
// stored is the bottom row): a palette index for 8 bits, 0xRRGGBB for 24,
// 0xAARRGGBB for 32.
Bytes bitmapFile(int32_t width, int32_t height, uint16_t bitCount, const Bytes& colourTable,
                 const std::function<uint32_t(int x, int row)>& pixel) {
  BitmapShape shape;
  shape.width = width;
  shape.height = height;
  shape.bitCount = bitCount;
  shape.xPelsPerMeter = shape.yPelsPerMeter = 0;
  testing::setColourTable(shape, colourTable);
  const int rows = static_cast<int>(testing::rowsOf(height));
  // The callback's y counts from the top, while pixel wants the stored row, so a bottom-up picture
  // is mirrored: with 3 rows, y 2 is stored row 0. A negative height stores rows top-down and
  // needs no change.
  testing::fillPixels(shape, [&](int x, int y, uint8_t* bytes) {
    const uint32_t value = pixel(x, height < 0 ? y : rows - 1 - y);
    // Lowest byte first gives the blue, green, red order of a BMP: 0x102030 is stored as 30 20 10.
    // For 8 bits the loop runs once and keeps only the low byte of the index.
    for (int i = 0; i < bitCount / 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  });
  return testing::buildBitmap(shape);
}

// Five pixels take 15 bytes, so each row carries one byte of padding that a wrong stride would
// expose. The largest value, 0x50A0F0 + 0x80 = 0x50A170, still fits in 24 bits.
Bytes bitmap24() {
  return bitmapFile(5, 3, 24, {}, [](int x, int r) { return 0x102030u * (x + 1) + 0x40u * r; });
}

// Varying alpha runs from 10 at x 0, row 0 to 210 at x 3, row 2, so no pixel is fully opaque. The
// colour part peaks at 0x4488EC and cannot carry into the alpha byte.
Bytes bitmap32(bool varyingAlpha) {
  return bitmapFile(4, 3, 32, {}, [varyingAlpha](int x, int r) {
    const uint32_t alpha = varyingAlpha ? 40u * (x + r) + 10 : 255u;
    return alpha << 24 | (0x112233u * (x + 1) + 0x10u * r);
  });
}

// The indices wrap at 256: x 5 in row 1 gives 185 + 101 = 286, stored as 30, whose colour is blue
// 30, green 225, red 210. The three channels follow different formulas, so swapped channels show
// up.
Bytes bitmap8() {
  Bytes table;
  for (int i = 0; i < 256; ++i) {
    table.insert(table.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                               static_cast<uint8_t>(i * 7), 0});
  }
  return bitmapFile(6, 2, 8, table, [](int x, int r) { return 37u * x + 101u * r; });
}

// The picture's pixels as RGBA, top row first, from a bottom-up bitmap built
// above; alpha 255 unless `keepAlpha`.
Bytes expectedRgba(const Bytes& file, bool keepAlpha) {
  // Height must be positive here: a negative one would make the row loop run zero times and return
  // an empty picture.
  const int32_t width = getS32(file, bmp::biWidth);
  const int32_t height = getS32(file, bmp::biHeight);
  const uint16_t bitCount = getU16(file, bmp::biBitCount);
  const uint32_t offBits = getU32(file, bmp::bfOffBits);
  const uint32_t stride = testing::strideOf(static_cast<uint32_t>(width), bitCount);
  Bytes rgba;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = &file[offBits + static_cast<uint32_t>(height - 1 - y) * stride];
    for (int x = 0; x < width; ++x) {
      // The colour table starts at 54, after the 14-byte file header and the 40-byte info header,
      // with four bytes for each colour. This holds only for files without masks between header
      // and table.
      const uint8_t* bgr = bitCount == 8 ? &file[54 + 4 * row[x]] : row + x * (bitCount / 8);
      rgba.insert(rgba.end(),
                  {bgr[2], bgr[1], bgr[0], keepAlpha && bitCount == 32 ? bgr[3] : uint8_t{255}});
    }
  }
  return rgba;
}

// The archive name given here, cg.pak, is where the cg_pak directory in the expected paths comes
// from.
class ImageOutput : public testing::WriterTest {
 protected:
  ImageOutput() : WriterTest(writeImage, "cg.pak") {}

  // writeImage over `bytes` held in a memory stream, starting at offset 3 so
  // that the window does not begin at 0.
  int32_t write(const Bytes& bytes, const FileTime* time = nullptr,
                const char* name = "ev\\cg01.dat") {
    return writeWindow(testing::bytesOf("xyz"), bytes, {}, name, time);
  }
};

struct FormatCase {
  const char* what;
  const char* format;  // as -f names it
  Bytes (*bitmap)();
  const char* file;    // the one file written, below out/cg_pak/ev/
  // Zero sends the test down the PNG branch, so every .bmp case needs a nonzero count.
  int bmpBitCount;     // for a .bmp: its biBitCount
  int pngColourType;   // for a .png: IHDR colour type
  // The 32-bit .bmp case sets this too, because its fourth bytes must also survive decoding.
  bool alphaAsStored;  // for a .png: decoded alpha equals the fourth bytes
};

class ImageOutputFormat : public ImageOutput, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(ImageOutputFormat, WritesTheFormatTheSettingAsksFor) {
  const FormatCase& c = GetParam();
  ASSERT_TRUE(chooseImageFormat(c.format, &options));
  const Bytes bitmap = c.bitmap();
  ASSERT_EQ(write(bitmap), 1) << error();
  EXPECT_FALSE(hasError(status));

  const std::string path = out(std::string("ev/") + c.file);
  // The whole temporary directory is listed, so a leftover working file anywhere in it fails the
  // test as well.
  EXPECT_EQ(testing::listFiles(dir.path()),
            std::vector<std::string>{"out/cg_pak/ev/" + std::string(c.file)});
  EXPECT_EQ(rec.sink()->written, 1u);
  ASSERT_EQ(rec.destinations().size(), 1u);
  EXPECT_EQ(platform::toNative(rec.destinations()[0].c_str()), path);

  const Bytes written = testing::readFile(path);
  // Stops before the fixed offsets below are read from a file too short to hold them.
  ASSERT_GT(written.size(), 54u);
  if (c.bmpBitCount != 0) {
    EXPECT_EQ(written[0], 'B');
    EXPECT_EQ(getU16(written, bmp::biBitCount), c.bmpBitCount);
    EXPECT_GT(getS32(written, bmp::biHeight), 0);  // bottom-up
  } else {
    EXPECT_EQ(std::memcmp(written.data(), "\x89PNG", 4), 0);
    // Byte 25 follows the 8-byte signature, the chunk's length and type (8), width and height (8)
    // and the bit depth (1).
    EXPECT_EQ(written[25], c.pngColourType);
  }
  EXPECT_EQ(testing::decodeWithImageMagick(path), expectedRgba(bitmap, c.alphaAsStored));
}

// With png-alpha the pixels decide: alphas from 10 to 210 give an RGBA PNG, while alphas that are
// all 255 are dropped for a 24-bit BMP. The first field becomes the test's name, so it must be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageOutputFormat,
    ::testing::Values(FormatCase{"AlphaSetting24BitGivesBmp", "png-alpha", bitmap24,
                                 "cg01.bmp", 24, 0, false},
                      FormatCase{"AlphaSettingOpaque32BitGives24BitBmp", "png-alpha",
                                 [] { return bitmap32(false); }, "cg01.bmp", 24, 0, false},
                      FormatCase{"AlphaSettingVaryingAlphaGivesRgbaPng", "png-alpha",
                                 [] { return bitmap32(true); }, "cg01.png", 0, 6, true},
                      FormatCase{"PngSetting8BitGivesPalettedPng", "png", bitmap8,
                                 "cg01.png", 0, 3, false},
                      FormatCase{"PngSetting24BitGivesRgbPng", "png", bitmap24,
                                 "cg01.png", 0, 2, false},
                      FormatCase{"BmpSettingAlphaStays32Bit", "bmp",
                                 [] { return bitmap32(true); }, "cg01.bmp", 32, 0, true},
                      FormatCase{"BmpSetting8BitStaysPaletted", "bmp", bitmap8,
                                 "cg01.bmp", 8, 0, false}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.what); });

TEST_F(ImageOutput, AWrittenFileCarriesTheEntryTimeAsItsModificationTime) {
  const timespec before = [] {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
  }();
  for (const char* format : {"bmp", "png"}) {
    ASSERT_TRUE(chooseImageFormat(format, &options));
    ASSERT_EQ(write(bitmap24(), &kEntryTime), 1) << error();
    // The name cg01 is taken by the stamped file just written, so this one becomes _cg01 and both
    // can be examined afterwards.
    ASSERT_EQ(write(bitmap24(), nullptr), 1) << error();
  }
  for (const char* file : {"cg01.bmp", "cg01.png"}) {
    const timespec stamped = modificationTime(out(std::string("ev/") + file));
    EXPECT_EQ(stamped.tv_sec, testing::kEntrySeconds) << file;
    EXPECT_EQ(stamped.tv_nsec, testing::kEntryNanoseconds) << file;
  }
  // Without a time the file keeps the time of writing.
  for (const char* file : {"ev/_cg01.bmp", "ev/_cg01.png"}) {
    EXPECT_GE(modificationTime(out(file)).tv_sec, before.tv_sec) << file;
  }
}

// Fails every write of a file from the n-th on (counted from 0).
struct WriteFault {
  int failFrom;
  int writes = 0;
  static bool hook(platform::FileOperation operation, void* context) {
    auto* self = static_cast<WriteFault*>(context);
    // The operation is tested first, so calls for other operations neither fail nor advance the
    // counter.
    return operation == platform::FileOperation::write && self->writes++ >= self->failFrom;
  }
};

TEST_F(ImageOutput, AFailedWriteLeavesNothingAndNamesTheFileItWouldHaveBeen) {
  // The name is taken on disk: the message names the free one the picture
  // would have had, and the next picture of the name takes the name after.
  testing::writeFile(out("ev/cg01.png"), "taken");
  testing::writeFile(out("ev/cg01.bmp"), "taken");
  for (const std::string format : {"png", "bmp"}) {
    clearError(status);
    ASSERT_TRUE(chooseImageFormat(format.c_str(), &options));
    // The sink keeps counting across both formats, so the check is against this round's starting
    // value and not zero.
    const auto writtenBefore = rec.sink()->written;
    // Write 0 succeeds and every later one fails, so the error comes when part of the picture has
    // already been written.
    WriteFault fault{1};
    platform::setFileFaultHook(WriteFault::hook, &fault);
    const int32_t result = write(bitmap24(), &kEntryTime);
    // The hook points at a local variable and would also fail the second write below, which has to
    // succeed.
    platform::setFileFaultHook(nullptr, nullptr);
    EXPECT_EQ(result, 0);
    const std::string expected = dir.internal("out/cg_pak/ev/_cg01." + format);
    EXPECT_EQ(error(), "ストリームへの出力エラー(画像出力): " + expected);
    // Nothing of the attempt stays.
    EXPECT_FALSE(testing::exists(platform::toNative(expected.c_str()))) << format;
    EXPECT_EQ(rec.sink()->written, writtenBefore);
    clearError(status);
    ASSERT_EQ(write(bitmap24(), &kEntryTime), 1) << error();
    // The failed attempt's _cg01 stays used up although no such file exists, so the next picture
    // gets two underscores.
    EXPECT_TRUE(testing::exists(out("ev/__cg01." + format))) << format;
  }
}

// Under png-alpha the extension depends on the pixels, so the alpha test has to finish before a
// path can be formed. A read failure there must therefore leave no directory and announce no
// destination.
TEST_F(ImageOutput, AFaultingAlphaTestStopsBeforeAnyPathIsFormed) {
  ASSERT_TRUE(chooseImageFormat("png-alpha", &options));
  testing::FakeStream source(bitmap32(true));
  source.failCall(testing::StreamCall::read, 2);  // inside loading the bitmap
  EXPECT_EQ(writeImage({&pm, "cg01.dat", &source, kToEnd, nullptr, rec.sink(), status, options}), 0);
  EXPECT_EQ(error(), "ビットマップ内のアルファチャネル存在確認時のエラー(画像出力)");
  EXPECT_FALSE(testing::exists(dir.native("out")));
  EXPECT_TRUE(rec.destinations().empty());
}

TEST_F(ImageOutput, NoPathMeansNoFileAndItsOwnMessage) {
  // Below a plain file no directory can be made, so every candidate fails.
  testing::writeFile(dir.native("blocker"), "x");
  ASSERT_TRUE(pm.setBaseDirectory(dir.internal("blocker/out").c_str()));
  EXPECT_EQ(write(bitmap24()), 0);
  EXPECT_EQ(error(), "出力パスの確定エラー(画像出力)");
  EXPECT_TRUE(rec.destinations().empty());
}

TEST_F(ImageOutput, ANameTakenWhileThePictureIsWrittenIsLeftAloneAndTheNextOneUsed) {
  std::vector<std::string> announced;
  // The callback runs once a path has been chosen but before the picture is in place, which lets
  // the test take the name in between.
  rec.onShowDestination = [&announced](const char* path) {
    testing::occupyWithDirectory(&announced, path);
  };
  EXPECT_EQ(write(bitmap24()), 1) << error();
  // Two announcements show that the writer went back for another name instead of giving up; the
  // check also guards the indexing below.
  ASSERT_EQ(announced.size(), 2u);
  EXPECT_TRUE(fs::is_directory(platform::toNative(announced[0].c_str())));
  EXPECT_EQ(platform::toNative(announced[1].c_str()), out("ev/_cg01.bmp"));
  EXPECT_EQ(rec.sink()->written, 1u);
}

TEST_F(ImageOutput, AnOutputFileThatCannotBeCreatedIsNamedInTheMessage) {
  std::vector<std::string> announced;
  rec.onShowDestination = [&announced](const char* path) { testing::announce(&announced, path); };
  platform::setFileFaultHook(testing::failPublishing, nullptr);
  EXPECT_EQ(write(bitmap24()), 0);
  platform::setFileFaultHook(nullptr, nullptr);
  // Unlike a name that is already taken, this failure is not retried under another name, so one
  // path is announced and the message must name it.
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(error(), "出力ファイルストリームのオープンエラー(画像出力): " + announced[0]);
  EXPECT_EQ(rec.sink()->written, 0u);
  EXPECT_TRUE(testing::listFiles(dir.native("out")).empty());
}

TEST_F(ImageOutput, AFailedFirstAllocationSettlesNoPath) {
  // Zero makes the very first allocation fail; the error is the same one as when no path can be
  // found.
  failAllocation = 0;
  EXPECT_EQ(write(bitmap24()), 0);
  EXPECT_EQ(error(), "出力パスの確定エラー(画像出力)");
  EXPECT_FALSE(testing::exists(dir.native("out")));
}

TEST_F(ImageOutput, TheCompressionLevelReachesTheEncoder) {
  // A picture that compresses well: stored (level 0) it is far larger.
  const Bytes flat = bitmapFile(64, 64, 24, {}, [](int, int) { return 0x336699u; });
  ASSERT_TRUE(chooseImageFormat("png", &options));
  options.compressionLevel = 0;
  ASSERT_EQ(write(flat), 1) << error();
  options.compressionLevel = 9;
  ASSERT_EQ(write(flat), 1) << error();
  // At level 0 the pixels alone take 64 x 64 x 3 = 12288 bytes, so level 9 must bring one flat
  // colour well below a quarter of the stored file. The decoded pixels must still match, as the
  // level may change only the size.
  EXPECT_GT(fs::file_size(out("ev/cg01.png")), 4 * fs::file_size(out("ev/_cg01.png")));
  EXPECT_EQ(testing::decodeWithImageMagick(out("ev/cg01.png")),
            testing::decodeWithImageMagick(out("ev/_cg01.png")));
}

TEST_F(ImageOutput, MissingArgumentsDoNothing) { expectMissingArgumentsDoNothing(bitmap24()); }

}  // namespace
}  // namespace miroha
