#include "formats/bmp/bitmap_rle.h"

#include <cstring>

#include "io/byte_order.h"

namespace miroha {
namespace {

void putNibble(uint8_t* row, uint64_t x, uint8_t value) {
  uint8_t& byte = row[x >> 1];
  byte = (x & 1) != 0 ? static_cast<uint8_t>((byte & 0xF0) | (value & 0x0F))
                      : static_cast<uint8_t>((byte & 0x0F) | (value << 4));
}

// How many of the `count` pixels of a run from column `x` land in a row
// `width` pixels wide. Writers such as ImageMagick let the last run of a row
// cover its padding when the width is not a multiple of 4; the part past the
// row's end is dropped, as other readers of the format do.
uint32_t pixelsInRow(uint64_t x, uint32_t count, uint32_t width) {
  if (x >= width) return 0;
  return count < width - x ? count : static_cast<uint32_t>(width - x);
}

template <uint32_t kDepth>
bool decodeRle(uint8_t* destination, uint64_t destinationSize, const uint8_t* source,
               uint64_t sourceSize, uint32_t width, uint32_t height) {
  if (destination == nullptr || source == nullptr || width == 0 || height == 0) return false;
  const uint64_t stride = rowStride(width, kDepth);
  const uint64_t image = stride * height;  // below 2^62: no overflow
  if (destinationSize < image) return false;
  std::memset(destination, 0, image);

  // Positions are 64-bit so that deltas can never wrap them back inside.
  uint64_t x = 0;
  uint64_t y = 0;
  uint64_t remaining = sourceSize;
  const uint8_t* p = source;
  for (;;) {
    if (remaining < 2) return false;
    const uint8_t count = p[0];
    const uint8_t code = p[1];
    p += 2;
    remaining -= 2;
    if (count > 0) {  // encoded run
      if (y >= height) return false;
      uint8_t* row = destination + y * stride;
      const uint32_t shown = pixelsInRow(x, count, width);
      if constexpr (kDepth == 8) {
        std::memset(row + x, code, shown);
      } else {
        for (uint32_t i = 0; i < shown; ++i) {
          putNibble(row, x + i, (i & 1) != 0 ? (code & 0x0F) : (code >> 4));
        }
      }
      x += count;
    } else if (code == 0) {  // end of line
      ++y;
      x = 0;
      if (y == height) return true;
    } else if (code == 1) {  // end of bitmap
      return true;
    } else if (code == 2) {  // delta; a run after it checks the new position
      if (remaining < 2) return false;
      x += p[0];
      y += p[1];
      p += 2;
      remaining -= 2;
    } else {  // absolute run of `code` pixels, padded to an even byte count
      const uint64_t bytes = kDepth == 8 ? code : (code + 1u) / 2;
      const uint64_t padded = (bytes + 1) & ~uint64_t{1};
      if (y >= height || remaining < padded) return false;
      uint8_t* row = destination + y * stride;
      const uint32_t shown = pixelsInRow(x, code, width);
      if constexpr (kDepth == 8) {
        std::memcpy(row + x, p, shown);
      } else {
        for (uint32_t i = 0; i < shown; ++i) {
          const uint8_t byte = p[i >> 1];
          putNibble(row, x + i, (i & 1) != 0 ? (byte & 0x0F) : (byte >> 4));
        }
      }
      p += padded;
      remaining -= padded;
      x += code;
    }
  }
}

}  // namespace

bool decodeRle8(uint8_t* destination, uint64_t destinationSize, const uint8_t* source,
                uint64_t sourceSize, uint32_t width, uint32_t height) {
  return decodeRle<8>(destination, destinationSize, source, sourceSize, width, height);
}

bool decodeRle4(uint8_t* destination, uint64_t destinationSize, const uint8_t* source,
                uint64_t sourceSize, uint32_t width, uint32_t height) {
  return decodeRle<4>(destination, destinationSize, source, sourceSize, width, height);
}

bool expandRleBitmap(const uint8_t* info, const uint8_t* bits, BitmapBlock* expanded) {
  if (expanded == nullptr) return false;
  expanded->block.reset();
  expanded->size = 0;
  BitmapHeader header;
  if (info == nullptr || bits == nullptr || !parseBitmapHeader(info, &header)) return false;
  if (!isRleBitmap(header)) return true;
  if (header.sizeImage == 0 || header.width == 0 || header.height <= 0) return false;

  const uint64_t image = uint64_t{header.stride} * header.rows;
  const uint64_t total = uint64_t{kBitmapFileHeaderSize} + header.headerSize + image;
  if (total > kMaxU32) return false;
  MemPtr<uint8_t> block = memAllocPtr(static_cast<size_t>(total));
  if (!block) return false;

  const uint32_t offBits = kBitmapFileHeaderSize + header.headerSize;
  writeBitmapFileHeader(block.get(), static_cast<uint32_t>(total), offBits);
  uint8_t* copy = block.get() + kBitmapFileHeaderSize;
  std::memcpy(copy, info, header.headerSize);
  writeLe16(copy + kBiPlanes, 1);
  writeLe32(copy + kBiCompression, kBiRgb);
  writeLe32(copy + kBiSizeImage, static_cast<uint32_t>(image));
  writeLe32(copy + kBiXPelsPerMeter, 0);
  writeLe32(copy + kBiYPelsPerMeter, 0);
  if (header.clrImportant > colourCountOf(header)) writeLe32(copy + kBiClrImportant, 0);

  if (!decodeRlePixels(header, bits, block.get() + offBits, image)) return false;
  expanded->block = std::move(block);
  expanded->size = static_cast<uint32_t>(total);
  return true;
}

bool decodeRlePixels(const BitmapHeader& header, const uint8_t* bits, uint8_t* destination,
                     uint64_t destinationSize) {
  const uint32_t width = static_cast<uint32_t>(header.width);
  const uint32_t height = header.rows;
  return header.bitCount == 8
             ? decodeRle8(destination, destinationSize, bits, header.sizeImage, width, height)
             : decodeRle4(destination, destinationSize, bits, header.sizeImage, width, height);
}

}  // namespace miroha
