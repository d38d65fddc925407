// Windows bitmap files for fixtures, tools and benchmarks, all written by one
// builder from one description (BitmapShape): any bit count, BI_RGB, BI_RLE8,
// BI_RLE4 or BI_BITFIELDS with masks, top-down rows, colour tables of any
// length, a chosen biSizeImage, a gap before the pixels, and stored values
// that contradict the layout for broken variants. Also the bitmap of a GRP
// picture and the PNG of a bitmap by the converter's own encoder.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include "support/bytes.h"
#include "support/grp_builder.h"

namespace miroha::testing {

// Offsets of fields in a whole BMP file (file header + info header).
namespace bmp {
constexpr size_t bfType = 0, bfSize = 2, bfOffBits = 10;
constexpr size_t biSize = 14, biWidth = 18, biHeight = 22, biPlanes = 26, biBitCount = 28,
                 biCompression = 30, biSizeImage = 34, biXPelsPerMeter = 38, biYPelsPerMeter = 42,
                 biClrUsed = 46, biClrImportant = 50;
constexpr size_t masks = 54;
constexpr size_t kHeadersSize = 54;  // file header and 40-byte info header
}  // namespace bmp

// What fills a gap between the colour table and the pixels.
constexpr uint8_t kBitmapGapFill = 0xEE;

// Everything a BMP file is made of. Defaults give a valid 24-bit bitmap once
// width, height and pixels are set.
struct BitmapShape {
  int32_t width = 1;
  int32_t height = 1;  // negative: rows stored top row first
  uint16_t bitCount = 24;
  uint32_t compression = 0;  // BI_RGB
  uint32_t sizeImage = 0;    // stored as given
  uint32_t clrUsed = 0;      // stored as given; see setColourTable
  uint32_t clrImportant = 0;
  uint16_t planes = 1;
  int32_t xPelsPerMeter = 2835;
  int32_t yPelsPerMeter = 2835;
  std::vector<uint32_t> masks;   // written after the info header (BI_BITFIELDS)
  Bytes colourTable;             // RGBQUAD bytes, after the masks
  uint32_t gapBeforePixels = 0;  // bytes of kBitmapGapFill after the table
  Bytes pixels;                  // exactly as stored
  // Stored instead of what the layout gives; the layout itself (a 40-byte
  // info header, then masks, table, gap and pixels) stays as described.
  std::optional<uint32_t> infoSize{};  // biSize
  std::optional<uint32_t> offBits{};   // bfOffBits
  std::optional<uint32_t> fileSize{};  // bfSize
};

// File header + 40-byte info header + masks + table + gap + pixels. Unless
// overridden, bfOffBits and bfSize describe that layout.
Bytes buildBitmap(const BitmapShape& shape);

// The bitmap the GRP decoder makes of an unpacked picture: bottom-up rows
// padded to 4 bytes, the palette (8-bit pictures) as given with biClrUsed 0,
// biSizeImage set, no pixels-per-metre.
Bytes buildBitmap(const GrpPicture& picture);

// An 8-bit run-length bitmap of 4 x 2 pixels whose code ends without an end
// of bitmap: taken for a bitmap, refused by the normaliser.
Bytes brokenRunLengthBitmap();

// An 8-bit run-length bitmap of `width` x `height` pixels whose code is only
// an end of bitmap: 1 080 bytes that expand to width * height, a
// decompression bomb from about 1000 x 1000 pixels on.
Bytes runLengthBomb(uint32_t width, uint32_t height);

// Row length in bytes, padded to 4.
uint32_t strideOf(uint32_t width, uint32_t bitCount);
// The number of rows a biHeight stands for, either row order.
uint32_t rowsOf(int32_t height);

// RGBQUAD bytes for (r, g, b) triples.
Bytes rgbQuads(const std::vector<std::array<uint8_t, 3>>& colours);
// `table` (RGBQUAD bytes) as the colour table, with biClrUsed naming its
// entries.
void setColourTable(BitmapShape& shape, Bytes table);

// Sets the shape's pixels from `pixel(x, y, bytes)`, which writes the
// bitCount / 8 bytes of the pixel at column x of picture row y (0 is the top
// row) for depths of 8 bits and more. Rows are padded with zero bytes and
// stored in the order the height's sign gives; `pixel` is called in storage
// order.
template <typename PixelFn>
void fillPixels(BitmapShape& shape, PixelFn pixel) {
  if (shape.bitCount < 8 || shape.bitCount % 8 != 0 || shape.width < 0) {
    throw std::invalid_argument("fillPixels takes whole bytes a pixel and a width of 0 or more");
  }
  const uint32_t width = static_cast<uint32_t>(shape.width);
  const uint32_t rows = rowsOf(shape.height);
  const size_t stride = strideOf(width, shape.bitCount);
  const uint32_t bytesPerPixel = shape.bitCount / 8u;
  shape.pixels.assign(stride * rows, 0);
  for (uint32_t stored = 0; stored < rows; ++stored) {
    const uint32_t y = shape.height < 0 ? stored : rows - 1 - stored;
    uint8_t* row = shape.pixels.data() + stride * stored;
    for (uint32_t x = 0; x < width; ++x) {
      pixel(static_cast<int32_t>(x), static_cast<int32_t>(y), row + size_t{x} * bytesPerPixel);
    }
  }
}

// Turns a bottom-up BMP file into the top-down file of the same picture.
Bytes flipToTopDown(const Bytes& file);

// A BMP file written as PNG by the converter's own encoder at `level`; empty
// when the encoder refuses it.
Bytes pngFromBmp(const Bytes& bmp, int32_t level);

}  // namespace miroha::testing
