// The bitmap normaliser against bitmaps that ImageMagick and Pillow wrote,
// and against their reading of our output.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "formats/bmp/bitmap.h"
#include "support/third_party.h"
#include "support/fake_streams.h"

namespace miroha {
namespace {

using testing::BmpVariant;
using testing::Bytes;
using testing::getS32;
using testing::getU16;
using testing::getU32;
namespace bmp = testing::bmp;

// RGB of two RGBA pictures must agree everywhere; reports the first pixel
// that differs.
::testing::AssertionResult sameRgb(const Bytes& expected, const Bytes& actual, uint32_t width) {
  // Comes before the loop because the loop indexes both pictures by the size of the expected one.
  if (expected.size() != actual.size()) {
    return ::testing::AssertionFailure() << "sizes " << expected.size() << " and " << actual.size();
  }
  // Steps over whole pixels of four bytes and compares the first three. The fourth byte is left
  // out, since the tests check it with rules of their own.
  for (size_t p = 0; p < expected.size(); p += 4) {
    for (size_t c = 0; c < 3; ++c) {
      if (expected[p + c] != actual[p + c]) {
        // The byte offset turned back into coordinates: in a picture 3 wide, p = 20 is pixel 5,
        // reported as (2, 1).
        const size_t pixel = p / 4;
        return ::testing::AssertionFailure()
               << "pixel (" << pixel % width << ", " << pixel / width << ") channel " << c
               << ": expected " << int{expected[p + c]} << ", got " << int{actual[p + c]};
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// The fourth byte of every pixel.
Bytes fourthBytes(const Bytes& rgba) {
  Bytes out;
  // Starts at offset 3 and steps by 4, which picks bytes 3, 7, 11 and so on, in the order of the
  // pixels.
  for (size_t p = 3; p < rgba.size(); p += 4) out.push_back(rgba[p]);
  return out;
}

// A converted (bottom-up BGRX) bitmap as top-down RGBA, the fourth byte kept.
Bytes convertedAsRgba(const Bytes& converted) {
  const uint32_t width = getU32(converted, bmp::biWidth);
  const uint32_t height = getU32(converted, bmp::biHeight);
  Bytes rgba;
  // Counts from height - 1 down to 0. The test happens before the decrement, so the unsigned
  // counter ends the loop at 0 instead of wrapping, and a height of 0 gives an empty picture.
  for (uint32_t row = height; row-- > 0;) {
    for (uint32_t x = 0; x < width; ++x) {
      // The pixels start after the 14-byte file header and the 40-byte info header. Rows of 4-byte
      // pixels need no padding, so a pixel's place is a plain product: in a 2 by 2 picture the top
      // left pixel is row 1, x 0, at 54 + 8 = 62.
      const uint8_t* p = converted.data() + 54 + (row * width + x) * 4;
      rgba.insert(rgba.end(), {p[2], p[1], p[0], p[3]});
    }
  }
  return rgba;
}

// Shares one temporary directory and one set of bitmaps among all tests of the suite, so the
// bitmaps are made once. The tests get them by const reference and must not depend on each other's
// order.
class ThirdPartyBitmaps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir;
    // The directory has to exist first, because the bitmaps are made in it.
    variants_ = new std::vector<BmpVariant>(testing::makeBmpVariants(*dir_));
  }
  static void TearDownTestSuite() {
    // Goes in the reverse order of creation: the bitmaps first, then the directory they were made
    // in.
    delete variants_;
    delete dir_;
  }
  static const std::vector<BmpVariant>& variants() { return *variants_; }
  static const testing::TempDir& dir() { return *dir_; }

 private:
  static testing::TempDir* dir_;
  static std::vector<BmpVariant>* variants_;
};
testing::TempDir* ThirdPartyBitmaps::dir_ = nullptr;
std::vector<BmpVariant>* ThirdPartyBitmaps::variants_ = nullptr;

// Guards that the tools wrote the forms the other tests rely on.
TEST_F(ThirdPartyBitmaps, ToolsWroteEveryVariantInItsForm) {
  struct Expected {
    const char* name;
    uint16_t bitCount;
    uint32_t compression;
    bool topDown;
    uint32_t greenMask;  // for bit fields
  };
  // Matched to the variants by position, so the rows must stay in the order in which
  // makeBmpVariants returns them.
  const Expected expected[] = {
      {"im1.bmp", 1, kBiRgb, false, 0},
      {"im4.bmp", 4, kBiRgb, false, 0},
      {"im8.bmp", 8, kBiRgb, false, 0},
      {"im8rle.bmp", 8, kBiRle8, false, 0},
      {"im555.bmp", 16, kBiBitfields, false, 0x03E0},
      {"im565.bmp", 16, kBiBitfields, false, 0x07E0},
      {"im24.bmp", 24, kBiRgb, false, 0},
      {"im24topdown.bmp", 24, kBiRgb, true, 0},
      {"im8topdown.bmp", 8, kBiRgb, true, 0},
      {"pillow32alpha.bmp", 32, kBiRgb, false, 0},
      {"pillow32opaque.bmp", 32, kBiRgb, false, 0},
      {"rle4.bmp", 4, kBiRle4, false, 0},
  };
  // ASSERT, because the loop below uses one index for both lists and would run past the shorter
  // one.
  ASSERT_EQ(variants().size(), std::size(expected));
  for (size_t i = 0; i < variants().size(); ++i) {
    const BmpVariant& v = variants()[i];
    EXPECT_EQ(v.name, expected[i].name);
    EXPECT_EQ(v.bitCount, expected[i].bitCount) << v.name;
    EXPECT_EQ(v.compression, expected[i].compression) << v.name;
    EXPECT_EQ(v.topDown, expected[i].topDown) << v.name;
    EXPECT_EQ(getU32(v.file, bmp::biSize), 40u) << v.name;
    if (v.compression == kBiBitfields) {
      // The second of the three 32-bit masks is green. It tells the two 16-bit forms apart, since
      // their depth and compression are the same: 0x03E0 has five bits set, 0x07E0 six.
      EXPECT_EQ(getU32(v.file, bmp::masks + 4), expected[i].greenMask) << v.name;
    }
    // Four bytes a pixel; the size_t makes the product wide before it is multiplied out.
    EXPECT_EQ(v.reference.size(), size_t{v.width} * v.height * 4) << v.name;
    EXPECT_TRUE(checkBitmapMemory(v.file.data(), v.file.size(), nullptr)) << v.name;
  }
}

// ImageMagick lets the last run of a row cover the row's padding when the
// width is not a multiple of 4; RLE4 written the same way. Every width gives
// the pixels ImageMagick itself reads back.
TEST_F(ThirdPartyBitmaps, RunLengthBitmapsWithRunsIntoThePaddingGiveTheToolsPixels) {
  // Widths 1 to 9 meet each remainder of a division by 4 at least twice. 317 leaves remainder 1
  // and is longer than the 255 pixels one run can cover, so its rows need several runs.
  for (const uint32_t width : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 317u}) {
    for (const bool four : {false, true}) {
      SCOPED_TRACE(std::string(four ? "RLE4" : "RLE8") + " width " + std::to_string(width));
      const testing::RunLengthSample sample = four ? testing::rle4IntoPadding(dir(), width, 5)
                                                   : testing::imageMagickRle8(dir(), width, 5);
      // Stops here when the sample has no more than its headers, before the fields and pixels are
      // read from it.
      ASSERT_GT(sample.file.size(), 54u);
      ASSERT_EQ(getU32(sample.file, bmp::biCompression), four ? kBiRle4 : kBiRle8);
      const uint8_t* info = sample.file.data() + kBitmapFileHeaderSize;
      BitmapBlock converted;
      // The converter takes the info header and the pixels as separate pointers. bitmapHeaderSize
      // covers the masks or colour table too, so the second pointer lands on the first pixel byte.
      ASSERT_TRUE(convertTo32Bit(info, info + bitmapHeaderSize(info), &converted));
      const Bytes rgba =
          convertedAsRgba(Bytes(converted.block.get(), converted.block.get() + converted.size));
      EXPECT_TRUE(sameRgb(sample.reference, rgba, width));
    }
  }
}

TEST_F(ThirdPartyBitmaps, ConvertTo32BitGivesThePixelsTheToolsDecode) {
  for (const BmpVariant& v : variants()) {
    const uint8_t* info = v.file.data() + kBitmapFileHeaderSize;
    BitmapBlock converted;
    ASSERT_TRUE(convertTo32Bit(info, info + bitmapHeaderSize(info), &converted)) << v.name;
    const Bytes rgba =
        convertedAsRgba(Bytes(converted.block.get(), converted.block.get() + converted.size));
    EXPECT_TRUE(sameRgb(v.reference, rgba, v.width)) << v.name << " (" << v.writer << ")";
    // The fourth byte: the stored one for 32-bit pixels, 0 for every other depth.
    const Bytes fourth = fourthBytes(rgba);
    if (v.alpha) {
      EXPECT_EQ(fourth, fourthBytes(v.reference)) << v.name;
    } else {
      // A 32-bit bitmap whose pixels are opaque keeps its stored 255; at the lower depths there is
      // no fourth byte to keep, so the conversion leaves 0.
      EXPECT_EQ(fourth, Bytes(fourth.size(), v.bitCount == 32 ? 255 : 0)) << v.name;
    }
  }
}

TEST_F(ThirdPartyBitmaps, WrittenBmpFilesDecodeToTheSamePixels) {
  std::vector<std::string> outputs;
  std::vector<Bytes> written;
  for (const BmpVariant& v : variants()) {
    testing::FakeStream out;
    ASSERT_TRUE(writeBmpFromMemory(&out, v.file.data(), v.file.size())) << v.name;
    const Bytes& file = out.bytes();
    // Always bottom-up, uncompressed, 40-byte header, pixels right after the table.
    EXPECT_EQ(getU32(file, bmp::biSize), 40u) << v.name;
    EXPECT_GT(getS32(file, bmp::biHeight), 0) << v.name;
    const uint16_t bitCount = getU16(file, bmp::biBitCount);
    // A 32-bit bitmap without transparency is written at 24 bits, because its fourth byte tells
    // nothing. With alpha it stays at 32, and the other depths keep theirs.
    const uint16_t expectedBits = v.bitCount == 32 && !v.alpha ? 24 : v.bitCount;
    EXPECT_EQ(bitCount, expectedBits) << v.name;
    // The run-length forms come out unpacked as kBiRgb. The 16-bit ones stay bit fields, because
    // the masks say how to read their pixels.
    EXPECT_EQ(getU32(file, bmp::biCompression), v.bitCount == 16 ? kBiBitfields : kBiRgb) << v.name;
    EXPECT_EQ(getU32(file, bmp::bfSize), file.size()) << v.name;
    EXPECT_EQ(getU32(file, bmp::bfOffBits),
              kBitmapFileHeaderSize + bitmapHeaderSize(file.data() + kBitmapFileHeaderSize))
        << v.name;
    // The prefix keeps the output's name apart from the variant's own.
    outputs.push_back(dir().native("written-" + v.name));
    testing::writeFile(outputs.back(), file);
    written.push_back(file);
  }
  // All outputs are decoded in one call after the loop, and the results are matched to the
  // variants by position.
  const std::vector<testing::DecodedImage> decoded = testing::decodeWithPillow(outputs);
  ASSERT_EQ(decoded.size(), variants().size());
  for (size_t i = 0; i < decoded.size(); ++i) {
    const BmpVariant& v = variants()[i];
    EXPECT_TRUE(sameRgb(v.reference, decoded[i].rgba, v.width))
        << v.name << " (" << v.writer << ")";
    // Pillow's reading served for the colours above; the fourth byte is checked through
    // ImageMagick's reading of the same file.
    if (v.alpha) {
      EXPECT_EQ(fourthBytes(testing::decodeWithImageMagick(outputs[i])), fourthBytes(v.reference))
          << v.name;
    }
  }
}

}  // namespace
}  // namespace miroha
