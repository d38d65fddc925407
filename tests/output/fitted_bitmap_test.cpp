// Pictures scaled down for thumbnails: the colour of transparent pixels must
// not bleed into what is seen, and top-down rows must come out the right
// way up.
#include <gtest/gtest.h>

#include "formats/bmp/bitmap.h"
#include "io/memory_stream.h"
#include "output/fitted_bitmap.h"
#include "support/bmp_builder.h"

namespace miroha {
namespace {

using testing::BitmapShape;
using testing::Bytes;

// The fitted pixels (blue, green, red, alpha), bottom row first.
Bytes fitted(Bytes file, uint32_t box, uint32_t* width, uint32_t* rows) {
  StreamPtr stream = createMemoryStream(file.data(), file.size(), accessRead);
  BitmapBlock out;
  EXPECT_TRUE(fitBitmapIntoBox(stream.get(), file.size(), box, &out));
  if (out.block == nullptr) return {};
  const uint8_t* info = out.block.get() + kBitmapFileHeaderSize;
  BitmapHeader header;
  EXPECT_TRUE(parseBitmapHeader(info, &header));
  EXPECT_EQ(header.bitCount, 32);
  *width = static_cast<uint32_t>(header.width);
  *rows = header.rows;
  const uint8_t* bits = info + bitmapHeaderSize(info);
  return Bytes(bits, bits + uint64_t{*width} * *rows * 4);
}

TEST(FittedBitmap, TransparentPixelsAddNoColourButTheirCoverage) {
  // Opaque red beside fully transparent green, made one pixel.
  BitmapShape shape;
  shape.width = 2;
  shape.bitCount = 32;
  shape.pixels = {0, 0, 255, 255, 0, 255, 0, 0};
  uint32_t width = 0;
  uint32_t rows = 0;
  const Bytes pixels = fitted(testing::buildBitmap(shape), 1, &width, &rows);
  ASSERT_EQ(width, 1u);
  ASSERT_EQ(rows, 1u);
  EXPECT_EQ(pixels, (Bytes{0, 0, 255, 128}));
}

TEST(FittedBitmap, TopDownRowsComeOutBottomRowFirstAndOpaqueStaysOpaque) {
  // 4 x 2, top-down: a white top row over a black one, shrunk to 2 x 1
  // would mix them; to 4 x 2 (fits the box) it is kept as it is.
  BitmapShape shape;
  shape.width = 4;
  shape.height = -2;
  shape.bitCount = 24;
  shape.pixels = Bytes(12, 255);
  shape.pixels.resize(24, 0);
  uint32_t width = 0;
  uint32_t rows = 0;
  const Bytes pixels = fitted(testing::buildBitmap(shape), 4, &width, &rows);
  ASSERT_EQ(width, 4u);
  ASSERT_EQ(rows, 2u);
  // The bottom row (black) first; every fourth byte 255.
  for (uint32_t x = 0; x < 4; ++x) {
    EXPECT_EQ(pixels[x * 4], 0) << x;
    EXPECT_EQ(pixels[16 + x * 4], 255) << x;
    EXPECT_EQ(pixels[x * 4 + 3], 255) << x;
    EXPECT_EQ(pixels[16 + x * 4 + 3], 255) << x;
  }
}

TEST(FittedBitmap, TheLongerSideBecomesTheBoxAndTheShorterFollows) {
  struct Case {
    uint32_t width, rows, box, fittedWidth, fittedRows;
  };
  for (const Case& c :
       {Case{1280, 720, 256, 256, 144}, Case{720, 1280, 256, 144, 256}, Case{3000, 2, 100, 100, 1},
        Case{100, 100, 256, 100, 100}, Case{333, 111, 100, 100, 33}}) {
    const FittedSize size = fitIntoBox(c.width, c.rows, c.box);
    EXPECT_EQ(size.width, c.fittedWidth) << c.width << "x" << c.rows;
    EXPECT_EQ(size.rows, c.fittedRows) << c.width << "x" << c.rows;
  }
}

}  // namespace
}  // namespace miroha
