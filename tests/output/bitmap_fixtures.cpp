/*
 * Assembles whole BMP files in memory from a description and rewrites finished ones. buildBitmap
 * lays out headers, masks, colour table and pixels in one pass, writing each number through put16
 * and put32; flipToTopDown later reads the same offsets back with the le helpers. Nothing is range
 * checked: an offset must lie inside the buffer, and a shape whose fields contradict each other is
 * written as given.
 */
#include "output/bitmap_fixtures.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace miroha::testing {

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void put16(Bytes& b, size_t at, uint32_t value) {
  b[at] = static_cast<uint8_t>(value);
  b[at + 1] = static_cast<uint8_t>(value >> 8);
}
void put32(Bytes& b, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The product is taken in 64 bits so that a large width cannot overflow before the division. Five
// pixels of 24 bits are 120 bits: (120 + 31) / 32 = 4 words, so 16 bytes, one of them padding.
uint32_t strideOf(uint32_t width, uint32_t bitCount) {
  return static_cast<uint32_t>(((uint64_t{width} * bitCount + 31) / 32) * 4);
}

Bytes buildBitmap(const BitmapShape& shape) {
  // The 54 bytes are the 14-byte file header and the 40-byte info header. Three masks and no table
  // give 54 + 12 = 66.
  const size_t offBits = 54 + 4 * shape.masks.size() + shape.colourTable.size();
  Bytes file(offBits, 0);
  file[0] = 'B';
  file[1] = 'M';
  put32(file, bmp::bfSize, static_cast<uint32_t>(offBits + shape.pixels.size()));
  put32(file, bmp::bfOffBits, static_cast<uint32_t>(offBits));
  put32(file, bmp::biSize, 40);
  put32(file, bmp::biWidth, static_cast<uint32_t>(shape.width));
  // A negative height keeps its two's complement bits through the cast, and les32 reads it back
  // negative.
  put32(file, bmp::biHeight, static_cast<uint32_t>(shape.height));
  put16(file, bmp::biPlanes, shape.planes);
  put16(file, bmp::biBitCount, shape.bitCount);
  put32(file, bmp::biCompression, shape.compression);
  put32(file, bmp::biSizeImage, shape.sizeImage);
  put32(file, bmp::biXPelsPerMeter, static_cast<uint32_t>(shape.xPelsPerMeter));
  put32(file, bmp::biYPelsPerMeter, static_cast<uint32_t>(shape.yPelsPerMeter));
  put32(file, bmp::biClrUsed, shape.clrUsed);
  put32(file, bmp::biClrImportant, shape.clrImportant);
  for (size_t i = 0; i < shape.masks.size(); ++i) put32(file, 54 + 4 * i, shape.masks[i]);
  std::copy(shape.colourTable.begin(), shape.colourTable.end(),
            file.begin() + 54 + 4 * shape.masks.size());
  file.insert(file.end(), shape.pixels.begin(), shape.pixels.end());
  return file;
}

Bytes rgbQuads(const std::vector<std::array<uint8_t, 3>>& colours) {
  Bytes table;
  for (const auto& c : colours) {
    // The triple comes as r, g, b and is stored reversed with a zero fourth byte: {1, 2, 3}
    // becomes 3, 2, 1, 0.
    table.push_back(c[2]);
    table.push_back(c[1]);
    table.push_back(c[0]);
    table.push_back(0);
  }
  return table;
}

Bytes rowsBottomUp(const std::vector<Bytes>& topDownRows) {
  Bytes pixels;
  for (auto row = topDownRows.rbegin(); row != topDownRows.rend(); ++row) {
    pixels.insert(pixels.end(), row->begin(), row->end());
  }
  return pixels;
}

Bytes rowsTopDown(const std::vector<Bytes>& topDownRows) {
  Bytes pixels;
  for (const Bytes& row : topDownRows) pixels.insert(pixels.end(), row.begin(), row.end());
  return pixels;
}

// Expects a positive height and uncompressed rows that are all present, since it copies height
// times stride bytes.
Bytes flipToTopDown(const Bytes& file) {
  Bytes flipped = file;
  const uint32_t offBits = le32(file, bmp::bfOffBits);
  const int32_t height = les32(file, bmp::biHeight);
  const uint32_t stride = strideOf(le32(file, bmp::biWidth), le16(file, bmp::biBitCount));
  for (int32_t row = 0; row < height; ++row) {
    // Rows are read from the untouched input, not from the copy, or the second half would pick up
    // rows already replaced. With height 3, row 0 takes stored row 2 and row 1 stays.
    std::memcpy(flipped.data() + offBits + static_cast<size_t>(row) * stride,
                file.data() + offBits + static_cast<size_t>(height - 1 - row) * stride, stride);
  }
  put32(flipped, bmp::biHeight, static_cast<uint32_t>(-height));
  return flipped;
}

}  // namespace miroha::testing
