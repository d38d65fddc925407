/*
 * Produces a complete BMP file, bottom row first, from a stream, a memory block or separate header
 * and pixel pointers. The stream entry loads its data for the memory entry, which checks the block
 * before writeBmp gets pointers into it. Run-length and alpha-less 32-bit input is normalised
 * before any output, but a failed write can leave a partial file in the stream.
 */
#include "output/bmp_writer.h"

#include <cstring>

#include "io/byte_order.h"
#include "io/stream_window.h"
#include "output/bitmap_alpha.h"
#include "output/bitmap_convert.h"
#include "output/bitmap_header.h"
#include "output/bitmap_rle.h"

namespace miroha {
bool writeBmp(Stream* out, const uint8_t* info, const uint8_t* bits) {
  if (out == nullptr || info == nullptr || bits == nullptr) return false;

  BitmapBlock temporary;
  if (!expandRleBitmap(info, bits, &temporary)) return false;
  BitmapHeader header;
  if (!parseBitmapHeader(info, &header)) return false;

  // From here info and bits may point into temporary, so it must outlive the last write. The
  // offset uses the size parsed from the original header, which the expanded block's header must
  // therefore share.
  if (temporary.block) {
    info = temporary.block.get() + kBitmapFileHeaderSize;
    bits = info + header.headerSize;
  } else if (header.bitCount == 32 && !bitmapHasAlpha(info, bits)) {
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
      // Padding still holds old 32-bit data: at width 3, 9 pixel bytes in a 12-byte stride leave 3
      // to clear.
      std::memset(to + 3 * uint64_t{width}, 0, stride24 - 3 * uint64_t{width});
    }
    writeLe16(info32 + kBiBitCount, 24);
    writeLe32(info32 + kBiCompression, kBiRgb);
    info = info32;
    bits = pixels;
  }

  // Narrowing or expansion may have changed the header, so depth and stride are read again before
  // sizes are computed.
  if (!parseBitmapHeader(info, &header)) return false;
  const uint64_t image = uint64_t{header.stride} * header.rows;
  const uint32_t offBits = kBitmapFileHeaderSize + header.headerSize;
  // Keeping the total within 32 bits means the later casts of image and offBits + image lose
  // nothing.
  if (offBits + image > kMaxU32) return false;

  MemPtr<uint8_t> copy = memAllocPtr(header.headerSize);
  if (!copy) return false;
  std::memcpy(copy.get(), info, header.headerSize);
  // The stored height is always positive, so top-down input has its rows reversed below: height -2
  // writes row 1, then row 0.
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
