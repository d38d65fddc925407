/*
 * Lays out BMP files byte by byte for tests. The shape overload of buildBitmap does the main
 * writing: the picture overload and brokenRunLengthBitmap only fill in a BitmapShape and hand it
 * over, while runLengthBomb sets its header fields itself. flipToTopDown and pngFromBmp take a
 * finished file instead of a shape.
 */
#include "support/bmp_builder.h"

#include <algorithm>
#include <cstring>

#include "io/memory_stream.h"
#include "formats/png/png_encoder.h"

namespace miroha::testing {
namespace {

constexpr uint32_t kInfoHeaderSize = 40;
constexpr size_t kPaletteSize = 1024;  // 256 RGBQUAD entries of an 8-bit picture

}  // namespace

// Computed in 64 bits so that a large width times the depth cannot wrap. For 3 pixels of 24 bits,
// (72 + 31) / 32 * 4 gives 12 bytes.
uint32_t strideOf(uint32_t width, uint32_t bitCount) {
  return static_cast<uint32_t>(((uint64_t{width} * bitCount + 31) / 32) * 4);
}

// Widened before the negation, because -INT32_MIN does not fit an int32_t; that height gives
// 2147483648 rows.
uint32_t rowsOf(int32_t height) {
  return static_cast<uint32_t>(height < 0 ? -int64_t{height} : int64_t{height});
}

Bytes runLengthBomb(uint32_t width, uint32_t height) {
  Bytes bitmap(14 + 40 + 1024, 0);
  // The two code bytes are appended last but counted here: 1078 + 2 = 1080.
  const uint32_t size = static_cast<uint32_t>(bitmap.size()) + 2;
  bitmap[0] = 'B';
  bitmap[1] = 'M';
  putU32(bitmap, 2, size);
  putU32(bitmap, 10, 14 + 40 + 1024);
  putU32(bitmap, 14, 40);
  putU32(bitmap, 18, width);
  putU32(bitmap, 22, height);
  bitmap[26] = 1;         // planes
  bitmap[28] = 8;         // bits per pixel
  putU32(bitmap, 30, 1);  // BI_RLE8
  putU32(bitmap, 34, 2);  // the code's size
  bitmap.push_back(0x00);
  bitmap.push_back(0x01);  // end of bitmap
  return bitmap;
}

Bytes brokenRunLengthBitmap() {
  BitmapShape shape;
  shape.width = 4;
  shape.height = 2;
  shape.bitCount = 8;
  shape.compression = 1;  // BI_RLE8
  setColourTable(shape, rgbQuads({{0, 0, 0}, {255, 0, 0}}));
  // One run: four pixels of colour 1, red. It fills one row of the two.
  shape.pixels = {4, 1};
  shape.sizeImage = 2;
  return buildBitmap(shape);
}

Bytes buildBitmap(const BitmapShape& shape) {
  const size_t tableEnd = bmp::kHeadersSize + 4 * shape.masks.size() + shape.colourTable.size();
  const size_t offBits = tableEnd + shape.gapBeforePixels;
  Bytes file(offBits, 0);
  file[bmp::bfType] = 'B';
  file[bmp::bfType + 1] = 'M';
  // The vector ends at the gap until the pixels are appended, so their size is added here.
  putU32(file, bmp::bfSize,
         shape.fileSize.value_or(static_cast<uint32_t>(offBits + shape.pixels.size())));
  putU32(file, bmp::bfOffBits, shape.offBits.value_or(static_cast<uint32_t>(offBits)));
  putU32(file, bmp::biSize, shape.infoSize.value_or(kInfoHeaderSize));
  putU32(file, bmp::biWidth, static_cast<uint32_t>(shape.width));
  putU32(file, bmp::biHeight, static_cast<uint32_t>(shape.height));
  putU16(file, bmp::biPlanes, shape.planes);
  putU16(file, bmp::biBitCount, shape.bitCount);
  putU32(file, bmp::biCompression, shape.compression);
  putU32(file, bmp::biSizeImage, shape.sizeImage);
  putU32(file, bmp::biXPelsPerMeter, static_cast<uint32_t>(shape.xPelsPerMeter));
  putU32(file, bmp::biYPelsPerMeter, static_cast<uint32_t>(shape.yPelsPerMeter));
  putU32(file, bmp::biClrUsed, shape.clrUsed);
  putU32(file, bmp::biClrImportant, shape.clrImportant);
  for (size_t i = 0; i < shape.masks.size(); ++i) putU32(file, bmp::masks + 4 * i, shape.masks[i]);
  std::copy(shape.colourTable.begin(), shape.colourTable.end(),
            file.begin() + static_cast<ptrdiff_t>(bmp::masks + 4 * shape.masks.size()));
  std::fill(file.begin() + static_cast<ptrdiff_t>(tableEnd), file.end(), kBitmapGapFill);
  file.insert(file.end(), shape.pixels.begin(), shape.pixels.end());
  return file;
}

Bytes buildBitmap(const GrpPicture& picture) {
  BitmapShape shape;
  shape.width = picture.width;
  shape.height = picture.height;
  shape.bitCount = static_cast<uint16_t>(picture.bitsPerPixel);
  shape.xPelsPerMeter = 0;
  shape.yPelsPerMeter = 0;
  if (picture.bitsPerPixel == 8) {
    shape.colourTable = picture.palette;
    // clrUsed stays 0, which in an 8-bit bitmap means 256 entries, so a shorter palette is padded
    // with zeros to the full 1024 bytes.
    shape.colourTable.resize(kPaletteSize, 0);
  }
  const uint32_t bytesPerPixel = picture.bitsPerPixel / 8;
  // For a positive height fillPixels asks for the bottom row first, with y still counted from the
  // top, so the picture's rows are stored in reverse. It throws for depths that are not whole
  // bytes.
  fillPixels(shape, [&](int32_t x, int32_t y, uint8_t* pixel) {
    const size_t at = (static_cast<size_t>(y) * picture.rowBytes()) + size_t(x) * bytesPerPixel;
    std::memcpy(pixel, picture.pixels.data() + at, bytesPerPixel);
  });
  shape.sizeImage = static_cast<uint32_t>(shape.pixels.size());
  return buildBitmap(shape);
}

Bytes rgbQuads(const std::vector<std::array<uint8_t, 3>>& colours) {
  Bytes table;
  // Stored blue first: (255, 0, 0) becomes 0, 0, 255, 0.
  for (const auto& c : colours) table.insert(table.end(), {c[2], c[1], c[0], 0});
  return table;
}

void setColourTable(BitmapShape& shape, Bytes table) {
  // Counted before the move, after which the size of table can no longer be relied on.
  shape.clrUsed = static_cast<uint32_t>(table.size() / 4);
  shape.colourTable = std::move(table);
}

// Moves rows as blocks of one stride, so the file must be uncompressed and its height positive.
// Rows are read from the untouched input because those in the copy get overwritten; with 3 rows,
// row 0 takes stored row 2.
Bytes flipToTopDown(const Bytes& file) {
  Bytes flipped = file;
  const uint32_t offBits = getU32(file, bmp::bfOffBits);
  const int32_t height = getS32(file, bmp::biHeight);
  const uint32_t stride = strideOf(getU32(file, bmp::biWidth), getU16(file, bmp::biBitCount));
  for (int32_t row = 0; row < height; ++row) {
    std::memcpy(flipped.data() + offBits + static_cast<size_t>(row) * stride,
                file.data() + offBits + static_cast<size_t>(height - 1 - row) * stride, stride);
  }
  putU32(flipped, bmp::biHeight, static_cast<uint32_t>(-height));
  return flipped;
}

Bytes pngFromBmp(const Bytes& bmp, int32_t level) {
  Bytes out(bmp.size() * 2 + 4096);
  StreamPtr stream = createMemoryStream(out.data(), out.size(), accessWrite);
  if (!writePngFromMemory(stream.get(), bmp.data(), bmp.size(), level)) return {};
  uint64_t size = 0;
  stream->tell(&size);
  // The stream's position after encoding is taken as the PNG's length, and the unused rest of the
  // buffer is cut off.
  out.resize(size);
  return out;
}

}  // namespace miroha::testing
