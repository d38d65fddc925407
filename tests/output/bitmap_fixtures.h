// Fixtures for the output writer tests: BMP files built field by field and
// little-endian helpers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace miroha::testing {

using Bytes = std::vector<uint8_t>;

uint16_t le16(const uint8_t* p);
uint32_t le32(const uint8_t* p);
inline uint16_t le16(const Bytes& b, size_t at) { return le16(b.data() + at); }
inline uint32_t le32(const Bytes& b, size_t at) { return le32(b.data() + at); }
inline int32_t les32(const Bytes& b, size_t at) { return static_cast<int32_t>(le32(b, at)); }
void put16(Bytes& b, size_t at, uint32_t value);
void put32(Bytes& b, size_t at, uint32_t value);

// Offsets of fields in a whole BMP file (file header + info header).
namespace bmp {
constexpr size_t bfType = 0, bfSize = 2, bfOffBits = 10;
constexpr size_t biSize = 14, biWidth = 18, biHeight = 22, biPlanes = 26, biBitCount = 28,
                 biCompression = 30, biSizeImage = 34, biXPelsPerMeter = 38, biYPelsPerMeter = 42,
                 biClrUsed = 46, biClrImportant = 50;
constexpr size_t masks = 54;
}  // namespace bmp

// Everything a BMP file is made of. Defaults give a valid 24-bit bitmap once
// width, height and pixels are set.
struct BitmapShape {
  int32_t width = 1;
  int32_t height = 1;
  uint16_t bitCount = 24;
  uint32_t compression = 0;
  uint32_t sizeImage = 0;
  uint32_t clrUsed = 0;
  uint32_t clrImportant = 0;
  uint16_t planes = 1;
  int32_t xPelsPerMeter = 2835;
  int32_t yPelsPerMeter = 2835;
  std::vector<uint32_t> masks;  // written after the info header (BI_BITFIELDS)
  Bytes colourTable;            // RGBQUAD bytes
  Bytes pixels;                 // exactly as stored
};

// File header + 40-byte info header + masks + table + pixels. bfOffBits and
// bfSize describe that layout.
Bytes buildBitmap(const BitmapShape& shape);

// Row length in bytes, padded to 4.
uint32_t strideOf(uint32_t width, uint32_t bitCount);

// RGBQUAD bytes for (r, g, b) triples.
Bytes rgbQuads(const std::vector<std::array<uint8_t, 3>>& colours);

// A bitmap from top-down rows of pixels of any depth (each row `stride`
// bytes): stored bottom-up (positive height) or top-down (negative height).
Bytes rowsBottomUp(const std::vector<Bytes>& topDownRows);
Bytes rowsTopDown(const std::vector<Bytes>& topDownRows);

// Turns a bottom-up BMP file into the top-down file of the same picture.
Bytes flipToTopDown(const Bytes& file);

}  // namespace miroha::testing
