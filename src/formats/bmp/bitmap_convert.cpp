/*
 * Rewrites an accepted bitmap as a complete 32-bit BMP file in memory, and packs such pixels down
 * to three bytes each. convertTo32Bit settles the channel masks and sizes, expands run-length
 * data, writes both headers and then passes each row to a converter chosen by bit depth. The
 * palette table and channels are prepared once and only read in the row loop. The row converters
 * check no bounds themselves; they depend on the header having passed parseBitmapHeader.
 */
#include "formats/bmp/bitmap_convert.h"

#include <bit>
#include <cstring>

#include "io/byte_order.h"
#include "formats/bmp/bitmap_rle.h"

namespace miroha {
namespace {

// One colour channel of a bit-field pixel: ((pixel & mask) >> shift) scaled
// from 0..max to 0..255.
struct Channel {
  uint32_t mask = 0;
  uint32_t shift = 0;
  // Stays 1 for an absent channel, so that channelValue divides by 1 and gives 0 instead of
  // dividing by zero.
  uint32_t max = 1;
};

// Shifts the run down to bit 0, where adding 1 to an unbroken run clears all its bits: 0x7C00
// becomes 0x1F, and 0x1F & 0x20 is 0. A mask of 0 passes as an absent channel. The sum is 64-bit
// so that a full 32-bit mask does not wrap.
bool isContiguous(uint32_t mask) {
  if (mask == 0) return true;
  const uint64_t run = mask >> __builtin_ctz(mask);
  return (run & (run + 1)) == 0;
}

Channel channelOf(uint32_t mask) {
  Channel channel;
  if (mask == 0) return channel;
  channel.mask = mask;
  channel.shift = static_cast<uint32_t>(__builtin_ctz(mask));
  channel.max = mask >> channel.shift;
  return channel;
}

uint8_t channelValue(uint32_t pixel, const Channel& channel) {
  // 64 bits, as a wide channel times 255 can exceed 32. The division rounds down: in a 5-bit
  // channel 31 gives 255 and 16 gives 131.
  const uint64_t value = (pixel & channel.mask) >> channel.shift;
  return static_cast<uint8_t>(value * 255 / channel.max);
}

// 32-bit conversion, one source row at a time.

// Palette as 4-byte output pixels (blue, green, red, 0 in memory order) for
// every possible index; indices at or above the colour count are white.
struct PaletteLut {
  uint32_t entries[256];
};

void buildPaletteLut(const uint8_t* table, uint32_t colourCount, PaletteLut* lut) {
  // Filling all 256 slots lets the row converters look up any index without a range test; colours
  // beyond the 256th are ignored.
  for (uint32_t index = 0; index < 256; ++index) {
    uint8_t entry[4] = {255, 255, 255, 0};
    if (index < colourCount) {
      entry[0] = table[index * 4];
      entry[1] = table[index * 4 + 1];
      entry[2] = table[index * 4 + 2];
    }
    std::memcpy(&lut->entries[index], entry, 4);
  }
}

void convertIndexedRow(const uint8_t* source, uint8_t* out, uint32_t width, uint32_t bitCount,
                       const PaletteLut& lut) {
  switch (bitCount) {
    case 8:
      for (uint32_t x = 0; x < width; ++x) std::memcpy(out + 4 * x, &lut.entries[source[x]], 4);
      break;
    case 4:
      for (uint32_t x = 0; x < width; ++x) {
        const uint8_t byte = source[x >> 1];
        // The high half of a byte is the left pixel of the pair.
        const uint8_t index = (x & 1) != 0 ? (byte & 0x0F) : (byte >> 4);
        std::memcpy(out + 4 * x, &lut.entries[index], 4);
      }
      break;
    default:  // 1 bit, most significant bit first
      for (uint32_t x = 0; x < width; ++x) {
        // Pixel 10, for example, is bit 5 of byte 1.
        const uint8_t index = (source[x >> 3] >> (7 - (x & 7))) & 1;
        std::memcpy(out + 4 * x, &lut.entries[index], 4);
      }
      break;
  }
}

void convert24Row(const uint8_t* source, uint8_t* out, uint32_t width) {
  uint32_t x = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Four pixels at a time: 12 bytes in as one 64-bit and one 32-bit word,
    // 16 bytes out as two 64-bit words.
    for (; x + 4 <= width; x += 4) {
      uint64_t low;
      uint32_t high;
      std::memcpy(&low, source, 8);
      std::memcpy(&high, source + 8, 4);
      // Pixels 0 and 1 lie whole in `low`. Pixel 2 is split: its blue and green are the top two
      // bytes of `low`, its red the first byte of `high`, and pixel 3 fills the rest. The masks
      // leave each fourth byte 0.
      const uint64_t first = (low & 0xFFFFFF) | (((low >> 24) & 0xFFFFFF) << 32);
      const uint64_t second =
          ((low >> 48) & 0xFFFF) | (uint64_t{high & 0xFF} << 16) | (uint64_t{high >> 8} << 32);
      std::memcpy(out, &first, 8);
      std::memcpy(out + 8, &second, 8);
      source += 12;
      out += 16;
    }
  }
  for (; x < width; ++x) {
    out[0] = source[0];
    out[1] = source[1];
    out[2] = source[2];
    out[3] = 0;
    source += 3;
    out += 4;
  }
}

void convert16Row(const uint8_t* source, uint8_t* out, uint32_t width, const Channel& red,
                  const Channel& green, const Channel& blue) {
  for (uint32_t x = 0; x < width; ++x) {
    const uint32_t pixel = readLe16(source + 2 * x);
    out[4 * x] = channelValue(pixel, blue);
    out[4 * x + 1] = channelValue(pixel, green);
    out[4 * x + 2] = channelValue(pixel, red);
    out[4 * x + 3] = 0;
  }
}

void convert32MaskedRow(const uint8_t* source, uint8_t* out, uint32_t width, const Channel& red,
                        const Channel& green, const Channel& blue, const Channel& alpha) {
  for (uint32_t x = 0; x < width; ++x) {
    const uint32_t pixel = readLe32(source + 4 * x);
    out[4 * x] = channelValue(pixel, blue);
    out[4 * x + 1] = channelValue(pixel, green);
    out[4 * x + 2] = channelValue(pixel, red);
    out[4 * x + 3] = channelValue(pixel, alpha);
  }
}

}  // namespace

bool convertTo32Bit(const uint8_t* info, const uint8_t* bits, BitmapBlock* converted) {
  if (converted == nullptr) return false;
  // Emptied before the other checks, so a later failure leaves no earlier result behind; the block
  // is handed over only at the end.
  converted->block.reset();
  converted->size = 0;
  BitmapHeader header;
  if (info == nullptr || bits == nullptr || !parseBitmapHeader(info, &header)) return false;
  const uint32_t width = static_cast<uint32_t>(header.width);
  const uint32_t rows = header.rows;
  const bool bitfields = header.compression == kBiBitfields;
  const uint8_t* table = info + kBitmapInfoHeaderSize + (bitfields ? kBitmapMaskBytes : 0);

  uint32_t redMask = 0;
  uint32_t greenMask = 0;
  uint32_t blueMask = 0;
  if (bitfields) {
    redMask = readLe32(info + kBitmapInfoHeaderSize);
    greenMask = readLe32(info + kBitmapInfoHeaderSize + 4);
    blueMask = readLe32(info + kBitmapInfoHeaderSize + 8);
  } else if (header.bitCount == 16) {
    // Without explicit masks a 16-bit pixel holds five bits per channel, and its top bit is
    // ignored.
    redMask = 0x7C00;
    greenMask = 0x03E0;
    blueMask = 0x001F;
  } else if (header.bitCount == 32) {
    redMask = 0x00FF0000;
    greenMask = 0x0000FF00;
    blueMask = 0x000000FF;
  }
  // These masks already match the output byte order, so such rows can be copied whole, fourth byte
  // included. A BI_BITFIELDS bitmap with the same masks takes this path too.
  const bool plain32 = header.bitCount == 32 && redMask == 0x00FF0000 && greenMask == 0x0000FF00 &&
                       blueMask == 0x000000FF;
  const bool masked = header.bitCount == 16 || (header.bitCount == 32 && !plain32);
  if (masked && !(isContiguous(redMask) && isContiguous(greenMask) && isContiguous(blueMask))) {
    return false;
  }

  const uint64_t outRow = uint64_t{width} * 4;
  const uint64_t image = outRow * rows;
  const uint64_t total = kBitmapHeadersSize + image;
  // The sizes must fit the 32-bit header fields. A small source can still fail here: 65536 by
  // 32768 pixels at 1 bit take 256 MiB, but 8 GiB at 32 bits.
  if (outRow > kMaxU32 || image > kMaxU32 || total > kMaxU32) return false;

  // Run-length pixels are expanded into plain rows first.
  const uint8_t* source = bits;
  MemPtr<uint8_t> decoded;
  if (isRleBitmap(header)) {
    const uint64_t plainSize = uint64_t{header.stride} * rows;
    decoded = memAllocPtr(static_cast<size_t>(plainSize));
    if (!decoded || !decodeRlePixels(header, bits, decoded.get(), plainSize)) return false;
    source = decoded.get();
  }

  MemPtr<uint8_t> block = memAllocPtr(static_cast<size_t>(total));
  if (!block) return false;
  uint8_t* out = block.get();
  // The output has no masks or colour table, so its pixels start right after the two headers.
  writeBitmapFileHeader(out, static_cast<uint32_t>(total), kBitmapHeadersSize);
  uint8_t* info32 = out + kBitmapFileHeaderSize;
  std::memset(info32, 0, kBitmapInfoHeaderSize);
  writeLe32(info32 + kBiSize, kBitmapInfoHeaderSize);
  writeLe32(info32 + kBiWidth, width);
  // Written as a positive height, which marks the rows as bottom-up whatever the source order was.
  writeLe32(info32 + kBiHeight, rows);
  writeLe16(info32 + kBiPlanes, 1);
  writeLe16(info32 + kBiBitCount, 32);
  writeLe32(info32 + kBiCompression, kBiRgb);
  writeLe32(info32 + kBiSizeImage, static_cast<uint32_t>(image));
  uint8_t* pixels = out + kBitmapHeadersSize;

  PaletteLut lut;
  if (header.bitCount <= 8) buildPaletteLut(table, colourCountOf(header), &lut);
  const Channel red = channelOf(redMask);
  const Channel green = channelOf(greenMask);
  const Channel blue = channelOf(blueMask);
  Channel alpha;
  if (header.bitCount == 32 && !plain32) {
    // Bits that no colour mask claims become the fourth byte if they form one run; otherwise it is
    // 0. With three 10-bit colours in the low 30 bits, the top two bits remain and scale to 0, 85,
    // 170 or 255.
    const uint32_t leftover = ~(redMask | greenMask | blueMask);
    if (leftover != 0 && isContiguous(leftover)) alpha = channelOf(leftover);
  }

  for (uint32_t i = 0; i < rows; ++i) {
    const uint8_t* sourceRow = source + uint64_t{i} * header.stride;
    // A negative height means the source is top-down, so its rows are reversed: of 3 rows, row 0
    // goes to place 2.
    const uint32_t outIndex = header.height > 0 ? i : rows - 1 - i;
    uint8_t* outRowStart = pixels + outIndex * outRow;
    switch (header.bitCount) {
      case 1:
      case 4:
      case 8:
        convertIndexedRow(sourceRow, outRowStart, width, header.bitCount, lut);
        break;
      case 16:
        convert16Row(sourceRow, outRowStart, width, red, green, blue);
        break;
      case 24:
        convert24Row(sourceRow, outRowStart, width);
        break;
      default:
        if (plain32) {
          std::memcpy(outRowStart, sourceRow, outRow);
        } else {
          convert32MaskedRow(sourceRow, outRowStart, width, red, green, blue, alpha);
        }
        break;
    }
  }
  converted->block = std::move(block);
  converted->size = static_cast<uint32_t>(total);
  return true;
}

void narrowPixelsTo24(const uint8_t* from, uint8_t* to, uint32_t width) {
  // Every store lands below the source bytes still to be read, as `to` lies
  // at or before `from` and each pixel shrinks by one byte.
  uint32_t x = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Four pixels at a time: two 64-bit words in, 12 bytes out.
    for (; x + 4 <= width; x += 4) {
      uint64_t a;
      uint64_t b;
      std::memcpy(&a, from + 4 * x, 8);
      std::memcpy(&b, from + 4 * x + 8, 8);
      // Both words are loaded before anything is stored, since in place the stores overwrite them.
      // `first` takes pixels 0 and 1 and the blue and green of pixel 2; `second` takes the red of
      // pixel 2 and all of pixel 3.
      const uint64_t first = (a & 0xFFFFFF) | ((a >> 8) & 0xFFFFFF000000ull) | (b << 48);
      const uint32_t second = static_cast<uint32_t>(((b >> 16) & 0xFF) | ((b >> 24) & 0xFFFFFF00));
      std::memcpy(to + 3 * x, &first, 8);
      std::memcpy(to + 3 * x + 8, &second, 4);
    }
  }
  for (; x < width; ++x) {
    // All three bytes are read before the first store for the same reason: in place, pixel 1 is
    // read from bytes 4 to 6 and written to bytes 3 to 5.
    const uint8_t b = from[4 * x];
    const uint8_t g = from[4 * x + 1];
    const uint8_t r = from[4 * x + 2];
    to[3 * x] = b;
    to[3 * x + 1] = g;
    to[3 * x + 2] = r;
  }
}

}  // namespace miroha
