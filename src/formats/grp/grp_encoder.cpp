/*
 * Converts a bitmap held in memory, laid out as a BMP file, into a GRP picture and writes it to a
 * stream. encodeGrp checks the block, settles the depth and fills one buffer with top-down rows
 * without padding, preceded by the palette for 8-bit output. That buffer is optionally
 * LZSS-compressed, and the header is written last of all the preparations but first into the
 * stream. Nothing reaches the stream until all conversion and packing has succeeded, so only a
 * failed write can leave partial output.
 */
#include "formats/grp/grp_encoder.h"

#include <cstring>

#include "core/memory.h"
#include "core/reporting.h"
#include "formats/grp/grp.h"
#include "formats/grp/grp_format.h"
#include "io/byte_order.h"
#include "io/stream.h"
#include "formats/bmp/bitmap.h"

namespace miroha {
namespace {

using namespace grp_format;

// Blue, green, red, fourth byte of the entries that pad a short palette.
constexpr uint8_t kPaddingEntry[4] = {0xFF, 0xFF, 0xFF, 0x00};
// Fourth byte given to 32-bit output pixels whose source had none.
constexpr uint8_t kOpaque = 0xFF;
constexpr uint64_t kMax32 = 0xFFFFFFFFu;
// The bitmap headers the decoder builds in front of the pixels.
constexpr uint64_t kBitmapHeaders = kBitmapFileHeaderSize + kBitmapInfoHeaderSize;

constexpr MessageId kNotBitmap = MessageId::grpEncodeNotBitmap;
constexpr MessageId kDepthError = MessageId::grpEncodeDepth;
constexpr MessageId kNotPaletted = MessageId::grpEncodeNotPaletted;
constexpr MessageId kPaletteTooLarge = MessageId::grpEncodePaletteTooLarge;
constexpr MessageId kTooLarge = MessageId::grpEncodeTooLarge;
constexpr MessageId kConvertError = MessageId::grpEncodeConvertFailed;
constexpr MessageId kPixelArea = MessageId::grpEncodePurposePixels;
constexpr MessageId kPackedArea = MessageId::grpEncodePurposePacked;
constexpr MessageId kWriteError = MessageId::grpEncodeWriteFailed;

// The pixel data's size (palette included), when every size the GRP decoder
// derives from the header fits in 32 bits, as it requires; 0 otherwise.
uint64_t grpPixelSize(uint32_t width, uint32_t height, uint32_t bitsPerPixel) {
  // Calculated in 64 bits; the limit on the next line also keeps stride * height below from
  // overflowing 64 bits.
  const uint64_t rowBytes = uint64_t{width} * (bitsPerPixel / 8);
  if (rowBytes + 3 > kMax32) return 0;
  const uint64_t stride = (rowBytes + 3) & ~uint64_t{3};
  const uint64_t rows = rowBytes * height;
  const uint64_t palette = bitsPerPixel == 8 ? kPaletteBytes : 0;
  // Checks both forms of the picture: the padded bitmap with its headers, and the unpadded stored
  // data.
  if (stride * height + kBitmapHeaders + palette > kMax32 || rows + palette > kMax32) return 0;
  return rows + palette;
}

// The colour index of pixel x in a row of 1, 4 or 8 bits a pixel.
uint8_t colourIndex(const uint8_t* row, uint32_t x, uint32_t bitCount) {
  // The leftmost pixel sits in the highest bits. At 1 bit, x = 10 is bit 5 of byte 1; at 4 bits, x
  // = 3 is the low half of byte 1.
  switch (bitCount) {
    case 1:
      return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4:
      return (x & 1) != 0 ? row[x / 2] & 0x0F : row[x / 2] >> 4;
    default:
      return row[x];
  }
}

// Palette and rows of an 8-bit picture from a paletted bitmap.
void fillPaletted(const uint8_t* info, const uint8_t* bits, const BitmapHeader& header,
                  uint32_t colours, uint8_t* out) {
  const uint8_t* table = info + kBitmapInfoHeaderSize;
  // The caller has limited colours to 256, so the copy stays within the palette area of the
  // output.
  std::memcpy(out, table, size_t{colours} * 4);
  for (uint32_t i = colours; i < kPaletteEntries; ++i) {
    std::memcpy(out + 4 * i, kPaddingEntry, 4);
  }
  uint8_t* pixel = out + kPaletteBytes;
  const uint32_t width = static_cast<uint32_t>(header.width);
  for (uint32_t y = 0; y < header.rows; ++y) {
    // The picture's top row is the last one in memory unless the rows are
    // stored top-down.
    const uint32_t memoryRow = header.height > 0 ? header.rows - 1 - y : y;
    // Stepping by the source's stride skips its row padding, which the output does not have. With
    // 3 bottom-up rows, y = 0 reads memory row 2.
    const uint8_t* row = bits + uint64_t{memoryRow} * header.stride;
    if (header.bitCount == 8) {
      std::memcpy(pixel, row, width);
      pixel += width;
    } else {
      // Narrower indices are widened to one byte a pixel.
      for (uint32_t x = 0; x < width; ++x) *pixel++ = colourIndex(row, x, header.bitCount);
    }
  }
}

// Rows of a 24- or 32-bit picture from any bitmap, through its 32-bit form.
bool fillTrueColour(const uint8_t* info, const uint8_t* bits, const BitmapHeader& header,
                    uint32_t bitsPerPixel, uint8_t* out) {
  BitmapBlock converted;
  if (!convertTo32Bit(info, bits, &converted)) return false;
  const uint8_t* pixels = converted.block.get() + kBitmapHeaders;
  const uint32_t width = static_cast<uint32_t>(header.width);
  // Judged by the source's depth, not the output's: only a 32-bit source brings a fourth byte of
  // its own.
  const bool keepFourth = header.bitCount == 32;
  for (uint32_t y = 0; y < header.rows; ++y) {
    // The 32-bit form is bottom-up whatever the source was.
    const uint8_t* row = pixels + uint64_t{header.rows - 1 - y} * width * 4;
    // The output pointer moves on by 3 or 4 bytes a pixel and is never realigned, so the rows
    // follow each other without gaps.
    for (uint32_t x = 0; x < width; ++x, row += 4) {
      out[0] = row[0];
      out[1] = row[1];
      out[2] = row[2];
      if (bitsPerPixel == 32) {
        out[3] = keepFourth ? row[3] : kOpaque;
        out += 4;
      } else {
        out += 3;
      }
    }
  }
  return true;
}

// A short write counts as a failure; the rest is not retried.
bool writeAll(Stream* out, const uint8_t* bytes, uint32_t count) {
  return out->write(bytes, count) == count;
}

}  // namespace

// Returns false without recording an error when the stream or block is null; the other failures
// record one.
bool encodeGrp(Stream* out, const uint8_t* block, uint64_t length, const GrpEncodeOptions& options,
               StatusContext* status) {
  if (out == nullptr || block == nullptr) return false;
  if (!checkBitmapMemory(block, length, nullptr)) {
    reportError(status, kNotBitmap);
    return false;
  }
  const uint8_t* info = block + kBitmapFileHeaderSize;
  BitmapHeader header;
  parseBitmapHeader(info, &header);

  const bool paletted = header.bitCount <= 8;
  // A zero count means the full table for the depth, so a 4-bit bitmap has 16 colours.
  const uint32_t colours =
      header.clrUsed != 0 ? header.clrUsed : (paletted ? 1u << header.bitCount : 0);
  uint32_t bitsPerPixel = options.bitsPerPixel;
  // Without a requested depth, sources of up to 8 bits become 8-bit, 32 stays 32, and the others
  // become 24.
  if (bitsPerPixel == 0) bitsPerPixel = paletted ? 8 : header.bitCount == 32 ? 32 : 24;
  if (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) {
    reportError(status, kDepthError);
    return false;
  }
  // No palette is ever made up: a true-colour source cannot become 8-bit, while a paletted one may
  // become 24- or 32-bit.
  if (bitsPerPixel == 8 && !paletted) {
    reportError(status, kNotPaletted);
    return false;
  }
  if (bitsPerPixel == 8 && colours > kPaletteEntries) {
    reportError(status, kPaletteTooLarge);
    return false;
  }
  const uint32_t width = static_cast<uint32_t>(header.width);
  const uint64_t pixelSize = grpPixelSize(width, header.rows, bitsPerPixel);
  // Detection refuses a picture whose header and data together exceed 32 bits. The limit also
  // makes the casts of pixelSize below lossless.
  if (pixelSize == 0 || grp_format::kHeaderSize + pixelSize > kMax32) {
    reportError(status, kTooLarge);
    return false;
  }

  MemPtr<uint8_t> pixels = memAllocPtr(static_cast<size_t>(pixelSize));
  if (pixels == nullptr) {
    reportAllocFailure(status, kPixelArea, static_cast<uint32_t>(pixelSize));
    return false;
  }
  if (bitsPerPixel == 8) {
    // Run-length pixels are expanded first; the header stays the same apart
    // from the compression.
    BitmapBlock expanded;
    if (!expandRleBitmap(info, info + header.headerSize, &expanded)) {
      reportError(status, kConvertError);
      return false;
    }
    const uint8_t* source = info;
    // Success with no block means there was nothing to expand, and the original bitmap is used.
    // Otherwise the header is parsed again so that stride and row order describe the expanded
    // rows.
    if (expanded.block != nullptr) {
      source = expanded.block.get() + kBitmapFileHeaderSize;
      parseBitmapHeader(source, &header);
    }
    fillPaletted(source, source + header.headerSize, header, colours, pixels.get());
  } else if (!fillTrueColour(info, info + header.headerSize, header, bitsPerPixel, pixels.get())) {
    reportError(status, kConvertError);
    return false;
  }

  const uint8_t* data = pixels.get();
  uint32_t dataSize = static_cast<uint32_t>(pixelSize);
  // Declared outside the branch because data may point into it until the final write.
  LzssBlock packed;
  if (options.packed) {
    if (!lzssCompress(pixels.get(), dataSize, options.mode, &packed)) {
      reportAllocFailure(status, kPackedArea, dataSize);
      return false;
    }
    // Packing can make data larger, so the limit is tested again on the packed size.
    if (grp_format::kHeaderSize + uint64_t{packed.size} > kMax32) {
      reportError(status, kTooLarge);
      return false;
    }
    data = packed.bytes.get();
    dataSize = packed.size;
  }

  uint8_t grpHeader[grp_format::kHeaderSize] = {};
  // Zero tells the decoder that the rows are stored unpacked. Header bytes not set here stay zero.
  writeLe32(grpHeader + kPackedSizeOffset, options.packed ? dataSize : 0);
  writeLe32(grpHeader + kWidthOffset, width);
  // The row count is written instead of the bitmap's height, which is not positive for top-down
  // bitmaps; the decoder refuses such heights.
  writeLe32(grpHeader + kHeightOffset, header.rows);
  writeLe32(grpHeader + kBitsPerPixelOffset, bitsPerPixel);
  if (!writeAll(out, grpHeader, grp_format::kHeaderSize) || !writeAll(out, data, dataSize)) {
    reportError(status, kWriteError);
    return false;
  }
  return true;
}

}  // namespace miroha
