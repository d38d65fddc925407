#include "formats/bmp/bmp_writer.h"

#include <algorithm>
#include <cstring>

#include "io/byte_order.h"
#include "io/stream_window.h"
#include "formats/bmp/bitmap_alpha.h"
#include "formats/bmp/bitmap_convert.h"
#include "formats/bmp/bitmap_header.h"
#include "formats/bmp/bitmap_rle.h"

namespace miroha {
namespace {

// Output is gathered into blocks of about this size before each write.
constexpr uint64_t kNarrowingBlock = 512 * 1024;

// Whether a 32-bit bitmap's pixels are blue, green, red and a fourth byte,
// in that order (BI_RGB, or bit fields that say so).
bool plainThirtyTwo(const uint8_t* info, const BitmapHeader& header) {
  if (header.bitCount != 32) return false;
  if (header.compression == kBiRgb) return true;
  const uint8_t* masks = info + kBitmapInfoHeaderSize;
  return header.compression == kBiBitfields && readLe32(masks) == 0x00FF0000 &&
         readLe32(masks + 4) == 0x0000FF00 && readLe32(masks + 8) == 0x000000FF;
}

// A plain 32-bit bitmap without alpha written as the 24-bit BMP it becomes,
// a block of rows at a time: the same file as narrowing a converted copy,
// without holding a second copy of the picture.
bool writeNarrowed(Stream* out, const BitmapHeader& header, const uint8_t* bits) {
  const uint32_t width = static_cast<uint32_t>(header.width);
  const uint64_t stride24 = rowStride(width, 24);
  const uint64_t image = stride24 * header.rows;
  if (kBitmapHeadersSize + image > kMaxU32) return false;

  uint8_t headers[kBitmapHeadersSize] = {};
  writeBitmapFileHeader(headers, static_cast<uint32_t>(kBitmapHeadersSize + image),
                        kBitmapHeadersSize);
  uint8_t* info = headers + kBitmapFileHeaderSize;
  writeLe32(info + kBiSize, kBitmapInfoHeaderSize);
  writeLe32(info + kBiWidth, width);
  writeLe32(info + kBiHeight, header.rows);
  writeLe16(info + kBiPlanes, 1);
  writeLe16(info + kBiBitCount, 24);
  writeLe32(info + kBiCompression, kBiRgb);
  writeLe32(info + kBiSizeImage, static_cast<uint32_t>(image));
  const uint64_t rowsPerBlock = std::max<uint64_t>(1, kNarrowingBlock / stride24);
  MemPtr<uint8_t> block =
      memAllocPtr(static_cast<size_t>(std::min<uint64_t>(rowsPerBlock, header.rows) * stride24));
  if (!block) return false;
  if (!writeExactly(out, headers, kBitmapHeadersSize)) return false;
  for (uint32_t first = 0; first < header.rows;) {
    const uint32_t count =
        static_cast<uint32_t>(std::min<uint64_t>(rowsPerBlock, header.rows - first));
    for (uint32_t i = 0; i < count; ++i) {
      // Bottom-up: the first row written is the bottom one, the first in
      // memory of a bottom-up source and the last of a top-down one.
      const uint32_t row = first + i;
      const uint32_t source = header.height > 0 ? row : header.rows - 1 - row;
      uint8_t* to = block.get() + i * stride24;
      narrowPixelsTo24(bits + uint64_t{source} * header.stride, to, width);
      std::memset(to + 3 * uint64_t{width}, 0, stride24 - 3 * uint64_t{width});
    }
    if (!writeExactly(out, block.get(), static_cast<uint32_t>(count * stride24))) return false;
    first += count;
  }
  return true;
}

}  // namespace

bool writeBmp(Stream* out, const uint8_t* info, const uint8_t* bits) {
  if (out == nullptr || info == nullptr || bits == nullptr) return false;

  BitmapBlock temporary;
  if (!expandRleBitmap(info, bits, &temporary)) return false;
  BitmapHeader header;
  if (!parseBitmapHeader(info, &header)) return false;

  if (temporary.block) {
    info = temporary.block.get() + kBitmapFileHeaderSize;
    bits = info + header.headerSize;
  } else if (header.bitCount == 32 && !bitmapHasAlpha(info, bits)) {
    if (plainThirtyTwo(info, header)) return writeNarrowed(out, header, bits);
    if (!convertTo32Bit(info, bits, &temporary)) return false;
    // Narrow the bottom-up 32-bit rows to 24 bits in place; each 24-bit row
    // starts at or before its 32-bit row and is never longer, so packing in
    // increasing order never overwrites bytes still to be read.
    uint8_t* info32 = temporary.block.get() + kBitmapFileHeaderSize;
    uint8_t* pixels = info32 + kBitmapInfoHeaderSize;
    const uint32_t width = static_cast<uint32_t>(header.width);
    const uint64_t stride24 = rowStride(width, 24);
    for (uint32_t row = 0; row < header.rows; ++row) {
      uint8_t* to = pixels + row * stride24;
      narrowPixelsTo24(pixels + uint64_t{row} * width * 4, to, width);
      std::memset(to + 3 * uint64_t{width}, 0, stride24 - 3 * uint64_t{width});
    }
    writeLe16(info32 + kBiBitCount, 24);
    writeLe32(info32 + kBiCompression, kBiRgb);
    info = info32;
    bits = pixels;
  }

  if (!parseBitmapHeader(info, &header)) return false;
  const uint64_t image = uint64_t{header.stride} * header.rows;
  const uint32_t offBits = kBitmapFileHeaderSize + header.headerSize;
  if (offBits + image > kMaxU32) return false;

  MemPtr<uint8_t> copy = memAllocPtr(header.headerSize);
  if (!copy) return false;
  std::memcpy(copy.get(), info, header.headerSize);
  writeLe32(copy.get() + kBiHeight, header.rows);
  writeLe16(copy.get() + kBiPlanes, 1);
  writeLe32(copy.get() + kBiSizeImage, static_cast<uint32_t>(image));
  writeLe32(copy.get() + kBiXPelsPerMeter, 0);
  writeLe32(copy.get() + kBiYPelsPerMeter, 0);
  const uint32_t importantLimit = header.bitCount >= 16 ? header.clrUsed : colourCountOf(header);
  if (header.clrImportant > importantLimit) writeLe32(copy.get() + kBiClrImportant, 0);

  uint8_t fileHeader[kBitmapFileHeaderSize];
  writeBitmapFileHeader(fileHeader, static_cast<uint32_t>(offBits + image), offBits);
  if (!writeExactly(out, fileHeader, kBitmapFileHeaderSize)) return false;
  if (!writeExactly(out, copy.get(), header.headerSize)) return false;

  if (header.height < 0) {
    for (uint32_t row = header.rows; row-- > 0;) {
      if (!writeExactly(out, bits + uint64_t{row} * header.stride, header.stride)) return false;
    }
  } else if (!writeExactly(out, bits, static_cast<uint32_t>(image))) {
    return false;
  }
  return true;
}

uint64_t bmpFileSize(const uint8_t* info, bool hasAlpha) {
  BitmapHeader header;
  if (info == nullptr || !parseBitmapHeader(info, &header)) return 0;
  // A 32-bit bitmap without alpha becomes 24-bit with a plain 40-byte
  // header; every other one keeps its header, masks and colour table, its
  // run-length data expanded to plain rows of its depth.
  const bool narrowed = header.bitCount == 32 && !hasAlpha;
  const uint64_t headers =
      kBitmapFileHeaderSize + (narrowed ? kBitmapInfoHeaderSize : header.headerSize);
  const uint64_t stride = narrowed ? rowStride(static_cast<uint32_t>(header.width), 24)
                                   : uint64_t{header.stride};
  const uint64_t total = headers + stride * header.rows;
  return total > kMaxU32 ? 0 : total;
}

bool writeBmpFromMemory(Stream* out, const uint8_t* block, uint64_t length) {
  if (!checkBitmapMemory(block, length, nullptr)) return false;
  const uint8_t* info = block + kBitmapFileHeaderSize;
  return writeBmp(out, info, info + bitmapHeaderSize(info));
}

bool writeBmpFromStream(Stream* out, Stream* in, uint64_t length) {
  LoadedBitmap loaded;
  if (!loadBitmap(in, length, &loaded, nullptr)) return false;
  const bool result = writeBmpFromMemory(out, loaded.bytes, loaded.total);
  // Where the input is left does not change whether the file was written.
  seekTo(in, loaded.savedPosition);
  return result;
}

}  // namespace miroha
