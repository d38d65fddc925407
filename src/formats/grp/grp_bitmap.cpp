/*
 * Turns the fields of a picture's header into checked sizes, writes the bitmap's headers and
 * rearranges rows inside the bitmap block. Detection and decoding in grp.cpp both start with
 * grpLayoutFromHeader, allocate bitmapSize bytes and have the headers written before pixel data
 * goes in behind them. Expanded packed data then passes through spreadAndFlipGrpRows. The offsets
 * and row arithmetic used later carry no overflow checks of their own and rely on those made here.
 */
#include "formats/grp/grp_bitmap.h"

#include <algorithm>
#include <cstring>

#include "io/byte_order.h"
#include "formats/bmp/bitmap_format.h"

namespace miroha {
namespace {

bool multiply(uint32_t a, uint32_t b, uint32_t* product) {
  const uint64_t wide = static_cast<uint64_t>(a) * b;
  if (wide > kMaxU32) return false;
  *product = static_cast<uint32_t>(wide);
  return true;
}

// Compares against the room left above b, so the sum is formed only when it cannot wrap.
bool add(uint32_t a, uint32_t b, uint32_t* sum) {
  if (a > kMaxU32 - b) return false;
  *sum = a + b;
  return true;
}

}  // namespace

uint32_t GrpLayout::paletteOffset() const { return kBitmapHeadersSize; }
uint32_t GrpLayout::pixelsOffset() const { return kBitmapHeadersSize + paletteBytes; }

bool grpLayoutFromHeader(const uint8_t* header, GrpLayout* layout) {
  layout->packedSize = readLe32(header + grp_format::kPackedSizeOffset);
  layout->width = readLe32s(header + grp_format::kWidthOffset);
  layout->height = readLe32s(header + grp_format::kHeightOffset);
  layout->bitsPerPixel = readLe32(header + grp_format::kBitsPerPixelOffset);
  // Must come before the casts to unsigned below, where a negative size would turn into a huge
  // one.
  if (layout->width <= 0 || layout->height <= 0) return false;
  if (layout->bitsPerPixel != 8 && layout->bitsPerPixel != 24 && layout->bitsPerPixel != 32) {
    return false;
  }
  const uint32_t width = static_cast<uint32_t>(layout->width);
  const uint32_t height = static_cast<uint32_t>(layout->height);
  uint32_t padded = 0;
  if (!multiply(width, layout->bitsPerPixel / 8, &layout->rowBytes) ||
      !add(layout->rowBytes, 3, &padded)) {
    return false;
  }
  // Clearing the low two bits of rowBytes + 3 rounds up: 5 pixels of 24 bits give 15, then 18,
  // then a stride of 16.
  layout->stride = padded & ~3u;
  if (!multiply(layout->stride, height, &layout->imageBytes)) return false;
  uint32_t ignored = 0;
  if (!add(layout->imageBytes, kBitmapHeadersSize, &ignored)) return false;
  layout->paletteBytes = layout->bitsPerPixel == 8 ? grp_format::kPaletteBytes : 0;
  uint32_t rows = 0;
  if (!multiply(layout->rowBytes, height, &rows)) return false;
  if (layout->bitsPerPixel == 8) {
    if (!add(layout->imageBytes, kBitmapHeadersSize + grp_format::kPaletteBytes, &ignored) ||
        !add(rows, grp_format::kPaletteBytes, &ignored)) {
      return false;
    }
  }
  // The checks above keep both sums from wrapping. An 8-bit picture of 5 by 2 has 5-byte rows and
  // a stride of 8, so pixelSize is 10 + 1024 = 1034 and bitmapSize is 54 + 1024 + 16 = 1094.
  layout->pixelSize = rows + layout->paletteBytes;
  layout->bitmapSize = kBitmapHeadersSize + layout->paletteBytes + layout->imageBytes;
  return true;
}

void writeGrpBitmapHeaders(uint8_t* block, const GrpLayout& layout) {
  // Header fields not written below stay zero because of this; the pixel rows are left untouched.
  std::memset(block, 0, kBitmapHeadersSize + layout.paletteBytes);
  writeLe16(block + kBfType, kBitmapSignature);
  writeLe32(block + kBfSize, layout.bitmapSize);
  writeLe32(block + kBfOffBits, layout.pixelsOffset());
  uint8_t* info = block + kBitmapFileHeaderSize;
  writeLe32(info + kBiSize, kBitmapInfoHeaderSize);
  writeLe32(info + kBiWidth, static_cast<uint32_t>(layout.width));
  // A positive height declares the rows bottom-up, which is the order the pixels end up in.
  writeLe32(info + kBiHeight, static_cast<uint32_t>(layout.height));
  writeLe16(info + kBiPlanes, 1);
  writeLe16(info + kBiBitCount, static_cast<uint16_t>(layout.bitsPerPixel));
  writeLe32(info + kBiCompression, kBiRgb);
  writeLe32(info + kBiSizeImage, layout.imageBytes);
}

void spreadAndFlipGrpRows(uint8_t* pixels, const GrpLayout& layout) {
  const uint32_t height = static_cast<uint32_t>(layout.height);
  if (layout.rowBytes != layout.stride) {
    // From the last row up, so that no row is overwritten before it moved.
    for (uint32_t r = height; r-- > 0;) {
      uint8_t* destination = pixels + static_cast<size_t>(r) * layout.stride;
      // Source and target can overlap: with 5-byte rows and a stride of 8, row 1 moves from bytes
      // 5-9 to 8-12.
      std::memmove(destination, pixels + static_cast<size_t>(r) * layout.rowBytes, layout.rowBytes);
      std::memset(destination + layout.rowBytes, 0, layout.stride - layout.rowBytes);
    }
  }
  // Upside down, swapping whole rows through a small buffer.
  uint8_t swap[4096];
  // With an odd height the middle row is already in place.
  for (uint32_t i = 0; i < height / 2; ++i) {
    uint8_t* top = pixels + static_cast<size_t>(i) * layout.stride;
    uint8_t* bottom = pixels + static_cast<size_t>(height - 1 - i) * layout.stride;
    for (uint32_t done = 0; done < layout.stride; done += sizeof(swap)) {
      const uint32_t part = std::min<uint32_t>(sizeof(swap), layout.stride - done);
      std::memcpy(swap, top + done, part);
      std::memcpy(top + done, bottom + done, part);
      std::memcpy(bottom + done, swap, part);
    }
  }
}

}  // namespace miroha
