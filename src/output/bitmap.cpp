/*
 * Validates, loads, converts and writes Windows bitmaps held in memory or in a stream. Parsing the
 * info header is the gate: it checks depth, compression and sizes and derives the row stride and
 * the header and image lengths that the other functions use for their offsets. Functions that need
 * the pixels of a stream first load the whole bitmap into one block and then go on as for memory.
 * Writing expands run-length data, narrows 32-bit pixels without alpha to 24 bits and puts the
 * rows in bottom-up order. Sizes are computed in 64 bits and refused when they do not fit the
 * 32-bit fields of the format.
 */
#include "output/bitmap.h"

#include <bit>
#include <cstring>

#include "io/stream.h"

namespace miroha {
namespace {

// BITMAPFILEHEADER field offsets.
constexpr size_t kBfType = 0;
constexpr size_t kBfSize = 2;
constexpr size_t kBfReserved1 = 6;
constexpr size_t kBfReserved2 = 8;
constexpr size_t kBfOffBits = 10;
constexpr uint16_t kBitmapSignature = 0x4D42;  // "BM"

// BITMAPINFOHEADER field offsets.
constexpr size_t kBiSize = 0;
constexpr size_t kBiWidth = 4;
constexpr size_t kBiHeight = 8;
constexpr size_t kBiPlanes = 12;
constexpr size_t kBiBitCount = 14;
constexpr size_t kBiCompression = 16;
constexpr size_t kBiSizeImage = 20;
constexpr size_t kBiXPelsPerMeter = 24;
constexpr size_t kBiYPelsPerMeter = 28;
constexpr size_t kBiClrUsed = 32;
constexpr size_t kBiClrImportant = 36;

constexpr uint32_t kMaskBytes = 12;  // red, green and blue masks after a BI_BITFIELDS header
constexpr uint32_t kHeadersSize = kBitmapFileHeaderSize + kBitmapInfoHeaderSize;  // 54
// The largest value a size field of the format can hold; 64-bit results are compared with it
// before they are narrowed.
constexpr uint32_t kMax32 = 0xFFFFFFFFu;

// The loads and stores go byte by byte, so they work at odd addresses and on hosts of either byte
// order.
uint16_t load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t load32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void store16(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}
void store32(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
}

// Row length in bytes, padded to a multiple of 4, computed without overflow.
uint64_t rowStride(uint64_t width, uint32_t bitCount) {
  // Rounds the bits up to whole bytes and those up to a multiple of 4. Five pixels of 24 bits are
  // 120 bits: (120 + 31) >> 3 is 18, and clearing the low two bits gives 16, which holds the 15
  // bytes of pixels.
  return ((width * bitCount + 31) >> 3) & ~uint64_t{3};
}

// Number of colour table entries the pixels may index: biClrUsed, or the
// full table of the bit depth when it is 0.
uint32_t colourCountOf(const BitmapHeader& header) {
  // With biClrUsed at 0, a 4-bit bitmap has 16 entries, while depths of 16 bits and more have
  // none.
  if (header.clrUsed != 0) return header.clrUsed;
  return header.bitCount < 16 ? (1u << header.bitCount) : 0;
}

bool isRle(const BitmapHeader& header) {
  return (header.bitCount == 8 && header.compression == kBiRle8) ||
         (header.bitCount == 4 && header.compression == kBiRle4);
}

void writeFileHeader(uint8_t* block, uint32_t fileSize, uint32_t offBits) {
  store16(block + kBfType, kBitmapSignature);
  store32(block + kBfSize, fileSize);
  store16(block + kBfReserved1, 0);
  store16(block + kBfReserved2, 0);
  store32(block + kBfOffBits, offBits);
}

// Both queries a stream window starts from. False when either fails.
bool queryWindow(Stream* stream, uint64_t* size, uint64_t* position) {
  return stream->size(size) && stream->tell(position);
}

bool readAll(Stream* stream, uint8_t* destination, uint32_t count) {
  return stream->read(destination, count) == count;
}

bool writeAll(Stream* stream, const uint8_t* source, uint32_t count) {
  return stream->write(source, count) == count;
}

// --- Run-length decoding -------------------------------------------------

void putNibble(uint8_t* row, uint64_t x, uint8_t value) {
  // The pixel with the even x sits in the high half of the byte. The other half is kept, since a
  // run may start or end in the middle of a byte.
  uint8_t& byte = row[x >> 1];
  byte = (x & 1) != 0 ? static_cast<uint8_t>((byte & 0xF0) | (value & 0x0F))
                      : static_cast<uint8_t>((byte & 0x0F) | (value << 4));
}

// Walks the two-byte codes of a run-length stream and writes plain padded rows, in the order the
// stream gives them. kDepth is 8 or 4 and selects whole-byte or half-byte pixels. False means the
// data ran out or a run left the image; the destination may then be partly filled.
template <uint32_t kDepth>
bool decodeRle(uint8_t* destination, uint64_t destinationSize, const uint8_t* source,
               uint64_t sourceSize, uint32_t width, uint32_t height) {
  if (destination == nullptr || source == nullptr || width == 0 || height == 0) return false;
  const uint64_t stride = rowStride(width, kDepth);
  const uint64_t image = stride * height;  // below 2^62: no overflow
  if (destinationSize < image) return false;
  // Deltas, short lines and an early end of the bitmap leave pixels unwritten; clearing first
  // gives those index 0 instead of whatever the memory held.
  std::memset(destination, 0, image);

  // Positions are 64-bit so that deltas can never wrap them back inside.
  uint64_t x = 0;
  uint64_t y = 0;
  uint64_t remaining = sourceSize;
  const uint8_t* p = source;
  for (;;) {
    // Data that stops without an end-of-bitmap code fails, unless the last line was already closed
    // by an end-of-line code.
    if (remaining < 2) return false;
    const uint8_t count = p[0];
    const uint8_t code = p[1];
    p += 2;
    remaining -= 2;
    if (count > 0) {  // encoded run
      // x is compared with width before the subtraction, because after a delta x may lie beyond
      // the row and width - x would wrap to a huge value.
      if (y >= height || x > width || count > width - x) return false;
      uint8_t* row = destination + y * stride;
      if constexpr (kDepth == 8) {
        std::memset(row + x, code, count);
      } else {
        for (uint32_t i = 0; i < count; ++i) {
          // A 4-bit run alternates two colours beginning with the high half of the code. The
          // choice follows i, not the column, so code 0x12 starts with 1 even at an odd x.
          putNibble(row, x + i, (i & 1) != 0 ? (code & 0x0F) : (code >> 4));
        }
      }
      x += count;
    } else if (code == 0) {  // end of line
      ++y;
      x = 0;
      // Closing the last row is enough to succeed; the end-of-bitmap code that may follow is not
      // read.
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
      // Five 4-bit pixels take 3 bytes and are padded to 4; three 8-bit pixels also take 3 and 4.
      // The padded count is what must remain in the source, and what is skipped.
      const uint64_t bytes = kDepth == 8 ? code : (code + 1u) / 2;
      const uint64_t padded = (bytes + 1) & ~uint64_t{1};
      if (y >= height || remaining < padded || x > width || code > width - x) return false;
      uint8_t* row = destination + y * stride;
      if constexpr (kDepth == 8) {
        std::memcpy(row + x, p, code);
      } else {
        for (uint32_t i = 0; i < code; ++i) {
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

// biSizeImage bounds the compressed source here, so `bits` must hold that many bytes. The caller
// must have established that the header is run-length coded, since any depth other than 8 is
// decoded as 4-bit data.
bool decodeRleOf(const BitmapHeader& header, const uint8_t* bits, uint8_t* destination,
                 uint64_t destinationSize) {
  const uint32_t width = static_cast<uint32_t>(header.width);
  const uint32_t height = header.rows;
  return header.bitCount == 8
             ? decodeRle8(destination, destinationSize, bits, header.sizeImage, width, height)
             : decodeRle4(destination, destinationSize, bits, header.sizeImage, width, height);
}

// --- Channel masks -----------------------------------------------------

// One colour channel of a bit-field pixel: ((pixel & mask) >> shift) scaled
// from 0..max to 0..255.
struct Channel {
  uint32_t mask = 0;
  uint32_t shift = 0;
  // Starts at 1 so that an absent channel, whose mask is 0, yields 0 without a division by zero.
  uint32_t max = 1;
};

// Shifted down to bit 0, an unbroken run of ones is one less than a power of two, so it shares no
// bit with its successor. 0x7C00 becomes 0x1F, and 0x1F & 0x20 is 0; mask 5 leaves 5 & 6 = 4 and
// is refused. The sum is 64-bit because a mask of all 32 ones would wrap.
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
  // Scaling rounds down: a 5-bit value of 16 gives 16 * 255 / 31 = 131, and 31 gives exactly 255.
  // A 32-bit channel times 255 needs the 64-bit type.
  const uint64_t value = (pixel & channel.mask) >> channel.shift;
  return static_cast<uint8_t>(value * 255 / channel.max);
}

// --- 32-bit conversion, one source row at a time --------------------------

// Palette as 4-byte output pixels (blue, green, red, 0 in memory order) for
// every possible index; indices at or above the colour count are white.
struct PaletteLut {
  uint32_t entries[256];
};

// Covers all 256 indices so that the row loops can look up a pixel without a range check, even
// when the table is shorter. `table` must hold 4 bytes for each entry below both colourCount and
// 256.
void buildPaletteLut(const uint8_t* table, uint32_t colourCount, PaletteLut* lut) {
  for (uint32_t index = 0; index < 256; ++index) {
    uint8_t entry[4] = {255, 255, 255, 0};
    if (index < colourCount) {
      entry[0] = table[index * 4];
      entry[1] = table[index * 4 + 1];
      entry[2] = table[index * 4 + 2];
    }
    // Copying bytes instead of building an integer keeps the blue, green, red, 0 order in memory
    // on any host.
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
        // The left pixel of each pair is in the high half of the byte, the same order putNibble
        // writes.
        const uint8_t index = (x & 1) != 0 ? (byte & 0x0F) : (byte >> 4);
        std::memcpy(out + 4 * x, &lut.entries[index], 4);
      }
      break;
    default:  // 1 bit, most significant bit first
      for (uint32_t x = 0; x < width; ++x) {
        // Pixel 0 is bit 7 of the first byte; pixel 10 is in byte 1, shifted down by 7 - 2 = 5.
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
      // With source bytes numbered 0 to 11, this word becomes 0 1 2 and a zero, then 3 4 5 and a
      // zero. The next takes 6 and 7 from the top of `low` and 8 from `high`, then 9 10 11. This
      // layout holds on little-endian hosts, hence the guard.
      const uint64_t first = (low & 0xFFFFFF) | (((low >> 24) & 0xFFFFFF) << 32);
      const uint64_t second =
          ((low >> 48) & 0xFFFF) | (uint64_t{high & 0xFF} << 16) | (uint64_t{high >> 8} << 32);
      std::memcpy(out, &first, 8);
      std::memcpy(out + 8, &second, 8);
      source += 12;
      out += 16;
    }
  }
  // Finishes the up to three pixels left over by the loop above, or the whole row on a big-endian
  // host.
  for (; x < width; ++x) {
    out[0] = source[0];
    out[1] = source[1];
    out[2] = source[2];
    out[3] = 0;
    source += 3;
    out += 4;
  }
}

// Channels are extracted through their masks, so 5-5-5 and 5-6-5 pixels take the same path; the
// fourth output byte is 0.
void convert16Row(const uint8_t* source, uint8_t* out, uint32_t width, const Channel& red,
                  const Channel& green, const Channel& blue) {
  for (uint32_t x = 0; x < width; ++x) {
    const uint32_t pixel = load16(source + 2 * x);
    out[4 * x] = channelValue(pixel, blue);
    out[4 * x + 1] = channelValue(pixel, green);
    out[4 * x + 2] = channelValue(pixel, red);
    out[4 * x + 3] = 0;
  }
}

void convert32MaskedRow(const uint8_t* source, uint8_t* out, uint32_t width, const Channel& red,
                        const Channel& green, const Channel& blue, const Channel& alpha) {
  for (uint32_t x = 0; x < width; ++x) {
    const uint32_t pixel = load32(source + 4 * x);
    out[4 * x] = channelValue(pixel, blue);
    out[4 * x + 1] = channelValue(pixel, green);
    out[4 * x + 2] = channelValue(pixel, red);
    // An alpha channel with mask 0 comes out as 0, so the fourth byte is defined either way.
    out[4 * x + 3] = channelValue(pixel, alpha);
  }
}

}  // namespace

// Accepts or rejects an info header and derives `rows`, `stride`, `imageSize` and `headerSize`
// from it. `info` must have all 40 bytes of the header readable; masks and palette are counted in
// the size but not read. `*header` is written only on success, so callers must not use it after a
// false.
bool parseBitmapHeader(const uint8_t* info, BitmapHeader* header) {
  if (info == nullptr || header == nullptr) return false;
  if (load32(info + kBiSize) != kBitmapInfoHeaderSize) return false;

  BitmapHeader h;
  h.width = static_cast<int32_t>(load32(info + kBiWidth));
  h.height = static_cast<int32_t>(load32(info + kBiHeight));
  h.bitCount = load16(info + kBiBitCount);
  h.compression = load32(info + kBiCompression);
  h.sizeImage = load32(info + kBiSizeImage);
  h.clrUsed = load32(info + kBiClrUsed);
  h.clrImportant = load32(info + kBiClrImportant);
  const uint16_t planes = load16(info + kBiPlanes);

  // Allowed compressions per depth; run-length data only bottom-up.
  bool allowed = false;
  uint32_t defaultEntries = 0;
  switch (h.bitCount) {
    case 1:
      allowed = h.compression == kBiRgb;
      defaultEntries = 2;
      break;
    case 4:
      allowed = h.compression == kBiRgb || (h.compression == kBiRle4 && h.height > 0);
      defaultEntries = 16;
      break;
    case 8:
      allowed = h.compression == kBiRgb || (h.compression == kBiRle8 && h.height > 0);
      defaultEntries = 256;
      break;
    case 16:
    case 32:
      allowed = h.compression == kBiRgb || h.compression == kBiBitfields;
      break;
    case 24:
      allowed = h.compression == kBiRgb;
      break;
    default:
      break;
  }
  if (!allowed) return false;
  if (h.clrUsed > kMax32 / 4) return false;
  // Entries the header declares count even at 16 bits and more, where the default is 0, since they
  // still lie between the header and the pixels.
  const uint64_t table = 4ull * (h.clrUsed != 0 ? h.clrUsed : defaultEntries);
  const uint64_t masks = h.compression == kBiBitfields ? kMaskBytes : 0;

  // INT32_MIN is refused along with the empty sizes: its negation does not fit the signed height
  // field.
  if (h.height == INT32_MIN || h.width <= 0 || h.height == 0) return false;
  // A negative height means the rows are stored top-down. Its sign stays in `height`, while `rows`
  // carries the count, so -480 gives 480 rows.
  h.rows = h.height < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(h.height))
                        : static_cast<uint32_t>(h.height);

  const uint64_t rowBits = static_cast<uint64_t>(h.width) * h.bitCount;
  // Keeps the row bits, including the 31 added for padding, within 32 bits, so the stride can be
  // narrowed to uint32_t further down.
  if (rowBits > kMax32 || rowBits + 31 > kMax32) return false;
  const uint64_t stride = rowStride(static_cast<uint64_t>(h.width), h.bitCount);
  const uint64_t image = stride * h.rows;
  if (image > kMax32) return false;
  if (planes != 1) return false;

  const uint64_t total = kBitmapInfoHeaderSize + masks + table;
  // This limit covers the info header, masks, table and plain pixels but not the 14-byte file
  // header, so functions that add it check their total again.
  if (total > kMax32 || total + image > kMax32) return false;

  // The length of compressed data cannot be worked out from the dimensions, so biSizeImage is
  // required. For plain pixels the computed size is used: 0 in the field is accepted, too small a
  // value is refused and a larger one is ignored.
  if (h.compression == kBiRle8 || h.compression == kBiRle4) {
    if (h.sizeImage == 0 || total + h.sizeImage > kMax32) return false;
    h.imageSize = h.sizeImage;
  } else {
    if (h.sizeImage != 0 && h.sizeImage < image) return false;
    h.imageSize = static_cast<uint32_t>(image);
  }
  h.stride = static_cast<uint32_t>(stride);
  h.headerSize = static_cast<uint32_t>(total);
  *header = h;
  return true;
}

// Gives the distance from the info header to the pixels, with masks and colour table included, or
// 0 for a header that is refused.
uint32_t bitmapHeaderSize(const uint8_t* info) {
  BitmapHeader header;
  return parseBitmapHeader(info, &header) ? header.headerSize : 0;
}

uint32_t bitmapImageSize(const uint8_t* info) {
  BitmapHeader header;
  return parseBitmapHeader(info, &header) ? header.imageSize : 0;
}

// Looks at the headers at the current position and tells whether a whole bitmap fits into `length`
// bytes, then seeks back. `errorFlag` separates a stream failure from data that is just not a
// bitmap. When seeking back fails the result can be true with the flag set, so both need checking.
bool checkBitmapStream(Stream* stream, uint64_t length, uint64_t* totalLength, bool* errorFlag) {
  if (totalLength != nullptr) *totalLength = 0;
  if (errorFlag != nullptr) *errorFlag = false;
  if (stream == nullptr) return false;

  uint64_t size = 0;
  uint64_t position = 0;
  if (!queryWindow(stream, &size, &position)) {
    if (errorFlag != nullptr) *errorFlag = true;
    return false;
  }
  if (position > size) return false;
  // Clips the caller's length to what the stream still has: at position 40 of 100 bytes, a length
  // of 1000 becomes 60.
  const uint64_t window = length < size - position ? length : size - position;

  bool result = false;
  bool fault = false;
  uint8_t headers[kHeadersSize];
  if (window >= kHeadersSize) {
    if (!readAll(stream, headers, kBitmapFileHeaderSize) ||
        !readAll(stream, headers + kBitmapFileHeaderSize, kBitmapInfoHeaderSize)) {
      fault = true;
    } else {
      BitmapHeader header;
      // Each subtraction is made only after the comparison before it has shown that it cannot go
      // below zero.
      if (load16(headers + kBfType) == kBitmapSignature &&
          parseBitmapHeader(headers + kBitmapFileHeaderSize, &header) && header.imageSize != 0 &&
          window - kBitmapFileHeaderSize >= header.headerSize &&
          window - kBitmapFileHeaderSize - header.headerSize >= header.imageSize) {
        result = true;
        if (totalLength != nullptr) {
          *totalLength = uint64_t{kBitmapFileHeaderSize} + header.headerSize + header.imageSize;
        }
      }
    }
  }
  // Runs after failed reads too, so that a rejected stream is handed back where it was found.
  if (!stream->seek(static_cast<int64_t>(position), seekBegin)) fault = true;
  if (fault && errorFlag != nullptr) *errorFlag = true;
  return result;
}

// The block may be longer than the bitmap; `totalLength` receives the bitmap's own size, or 0 on
// failure. Success means that the headers and the pixels they declare lie within `length`, which
// lets callers form the pixel pointer from the header size.
bool checkBitmapMemory(const uint8_t* block, uint64_t length, uint64_t* totalLength) {
  if (totalLength != nullptr) *totalLength = 0;
  if (block == nullptr || length < kHeadersSize) return false;
  if (load16(block + kBfType) != kBitmapSignature) return false;
  BitmapHeader header;
  if (!parseBitmapHeader(block + kBitmapFileHeaderSize, &header) || header.imageSize == 0) {
    return false;
  }
  const uint64_t total = uint64_t{kBitmapFileHeaderSize} + header.headerSize + header.imageSize;
  if (total > length) return false;
  if (totalLength != nullptr) *totalLength = total;
  return true;
}

// Reads the whole bitmap at the current position into one block. On success the stream is left
// behind the bitmap, and `savedPosition` is where the caller can seek back to. The block is handed
// over only once complete; a failed allocation is reported through `errorFlag` like a stream
// fault.
bool loadBitmap(Stream* stream, uint64_t length, LoadedBitmap* loaded, bool* errorFlag) {
  if (errorFlag != nullptr) *errorFlag = false;
  if (loaded == nullptr) return false;
  loaded->block.reset();
  loaded->total = 0;
  loaded->savedPosition = 0;
  if (stream == nullptr) return false;

  bool fault = false;
  auto fail = [&](bool streamFault) {
    if ((streamFault || fault) && errorFlag != nullptr) *errorFlag = true;
    return false;
  };

  uint64_t size = 0;
  uint64_t position = 0;
  if (!queryWindow(stream, &size, &position)) return fail(true);
  if (position > size) return fail(false);
  loaded->savedPosition = position;

  uint64_t total = 0;
  // The check can succeed and still raise `fault` when it could not seek back; reading on from
  // there would start at the wrong byte.
  if (!checkBitmapStream(stream, length, &total, &fault) || fault) return fail(fault);
  // A bitmap whose block cannot be addressed in 32 bits cannot be held: the
  // same outcome as a failed allocation. The stream has not moved yet.
  if (total > kMax32) return fail(true);
  MemPtr<uint8_t> block = memAllocPtr(static_cast<size_t>(total));
  if (!block) return fail(true);

  const uint32_t total32 = static_cast<uint32_t>(total);
  BitmapHeader header;
  // The headers are read again and checked against the accepted total, so a
  // stream that changed under us cannot make the block disagree with them.
  const bool read =
      readAll(stream, block.get(), kHeadersSize) &&
      parseBitmapHeader(block.get() + kBitmapFileHeaderSize, &header) &&
      uint64_t{kBitmapFileHeaderSize} + header.headerSize + header.imageSize == total &&
      readAll(stream, block.get() + kHeadersSize, total32 - kHeadersSize);
  if (!read) {
    stream->seek(static_cast<int64_t>(position), seekBegin);
    return fail(true);
  }
  loaded->block = std::move(block);
  loaded->total = total32;
  return true;
}

bool decodeRle8(uint8_t* destination, uint64_t destinationSize, const uint8_t* source,
                uint64_t sourceSize, uint32_t width, uint32_t height) {
  return decodeRle<8>(destination, destinationSize, source, sourceSize, width, height);
}

bool decodeRle4(uint8_t* destination, uint64_t destinationSize, const uint8_t* source,
                uint64_t sourceSize, uint32_t width, uint32_t height) {
  return decodeRle<4>(destination, destinationSize, source, sourceSize, width, height);
}

// Has two kinds of success: a run-length bitmap yields a new block with file header, and any other
// leaves the block empty and returns true. Callers must test the block to know which pixels to
// use.
bool expandRleBitmap(const uint8_t* info, const uint8_t* bits, BitmapBlock* expanded) {
  if (expanded == nullptr) return false;
  expanded->block.reset();
  expanded->size = 0;
  BitmapHeader header;
  if (info == nullptr || bits == nullptr || !parseBitmapHeader(info, &header)) return false;
  if (!isRle(header)) return true;
  if (header.sizeImage == 0 || header.width == 0 || header.height <= 0) return false;

  const uint64_t image = uint64_t{header.stride} * header.rows;
  const uint64_t total = uint64_t{kBitmapFileHeaderSize} + header.headerSize + image;
  if (total > kMax32) return false;
  MemPtr<uint8_t> block = memAllocPtr(static_cast<size_t>(total));
  if (!block) return false;

  const uint32_t offBits = kBitmapFileHeaderSize + header.headerSize;
  writeFileHeader(block.get(), static_cast<uint32_t>(total), offBits);
  uint8_t* copy = block.get() + kBitmapFileHeaderSize;
  // The copy takes the colour table along, because headerSize includes it; the fields below are
  // then patched to describe uncompressed pixels.
  std::memcpy(copy, info, header.headerSize);
  store16(copy + kBiPlanes, 1);
  store32(copy + kBiCompression, kBiRgb);
  store32(copy + kBiSizeImage, static_cast<uint32_t>(image));
  store32(copy + kBiXPelsPerMeter, 0);
  store32(copy + kBiYPelsPerMeter, 0);
  // The important-colour count may not exceed the table; 0 stands for all colours being important.
  if (header.clrImportant > colourCountOf(header)) store32(copy + kBiClrImportant, 0);

  // `expanded` is filled only after decoding succeeds, so broken run-length data leaves it empty.
  if (!decodeRleOf(header, bits, block.get() + offBits, image)) return false;
  expanded->block = std::move(block);
  expanded->size = static_cast<uint32_t>(total);
  return true;
}

// Turns any bitmap the parser accepts into a 32-bit one with a bare 40-byte info header, stored
// bottom-up whatever the source order was. It fails for masks with gaps, for a result too large
// for 32-bit sizes, for bad run-length data and when memory runs out.
bool convertTo32Bit(const uint8_t* info, const uint8_t* bits, BitmapBlock* converted) {
  if (converted == nullptr) return false;
  converted->block.reset();
  converted->size = 0;
  BitmapHeader header;
  if (info == nullptr || bits == nullptr || !parseBitmapHeader(info, &header)) return false;
  const uint32_t width = static_cast<uint32_t>(header.width);
  const uint32_t rows = header.rows;
  const bool bitfields = header.compression == kBiBitfields;
  // Bit-field bitmaps keep their three masks right after the info header, which moves the table 12
  // bytes on.
  const uint8_t* table = info + kBitmapInfoHeaderSize + (bitfields ? kMaskBytes : 0);

  uint32_t redMask = 0;
  uint32_t greenMask = 0;
  uint32_t blueMask = 0;
  if (bitfields) {
    redMask = load32(info + kBitmapInfoHeaderSize);
    greenMask = load32(info + kBitmapInfoHeaderSize + 4);
    blueMask = load32(info + kBitmapInfoHeaderSize + 8);
  } else if (header.bitCount == 16) {
    // Without masks of its own, a 16-bit pixel holds five bits each of red, green and blue, with
    // the top bit unused.
    redMask = 0x7C00;
    greenMask = 0x03E0;
    blueMask = 0x001F;
  } else if (header.bitCount == 32) {
    redMask = 0x00FF0000;
    greenMask = 0x0000FF00;
    blueMask = 0x000000FF;
  }
  // This layout already matches the output, so its rows are copied whole, fourth byte included.
  const bool plain32 = header.bitCount == 32 && redMask == 0x00FF0000 && greenMask == 0x0000FF00 &&
                       blueMask == 0x000000FF;
  const bool masked = header.bitCount == 16 || (header.bitCount == 32 && !plain32);
  // Scaling a channel treats its shifted mask as the largest value, with all values below it
  // possible; that holds only for masks without gaps.
  if (masked && !(isContiguous(redMask) && isContiguous(greenMask) && isContiguous(blueMask))) {
    return false;
  }

  const uint64_t outRow = uint64_t{width} * 4;
  const uint64_t image = outRow * rows;
  const uint64_t total = kHeadersSize + image;
  if (outRow > kMax32 || image > kMax32 || total > kMax32) return false;

  // Run-length pixels are expanded into plain rows first.
  const uint8_t* source = bits;
  MemPtr<uint8_t> decoded;
  if (isRle(header)) {
    const uint64_t plainSize = uint64_t{header.stride} * rows;
    // The decoded rows use the same stride as plain ones, so the row loop below needs no case for
    // compressed input.
    decoded = memAllocPtr(static_cast<size_t>(plainSize));
    if (!decoded || !decodeRleOf(header, bits, decoded.get(), plainSize)) return false;
    source = decoded.get();
  }

  MemPtr<uint8_t> block = memAllocPtr(static_cast<size_t>(total));
  if (!block) return false;
  uint8_t* out = block.get();
  writeFileHeader(out, static_cast<uint32_t>(total), kHeadersSize);
  uint8_t* info32 = out + kBitmapFileHeaderSize;
  std::memset(info32, 0, kBitmapInfoHeaderSize);
  store32(info32 + kBiSize, kBitmapInfoHeaderSize);
  store32(info32 + kBiWidth, width);
  store32(info32 + kBiHeight, rows);
  store16(info32 + kBiPlanes, 1);
  store16(info32 + kBiBitCount, 32);
  store32(info32 + kBiCompression, kBiRgb);
  store32(info32 + kBiSizeImage, static_cast<uint32_t>(image));
  uint8_t* pixels = out + kHeadersSize;

  PaletteLut lut;
  // The table is left unfilled for deeper bitmaps, which never look into it.
  if (header.bitCount <= 8) buildPaletteLut(table, colourCountOf(header), &lut);
  const Channel red = channelOf(redMask);
  const Channel green = channelOf(greenMask);
  const Channel blue = channelOf(blueMask);
  Channel alpha;
  if (header.bitCount == 32 && !plain32) {
    // Bits that no colour claims are taken as alpha when they form one run. Three 10-bit masks
    // filling the low 30 bits leave 0xC0000000, a 2-bit alpha scaled from 0..3; leftover bits with
    // gaps give alpha 0.
    const uint32_t leftover = ~(redMask | greenMask | blueMask);
    if (leftover != 0 && isContiguous(leftover)) alpha = channelOf(leftover);
  }

  for (uint32_t i = 0; i < rows; ++i) {
    const uint8_t* sourceRow = source + uint64_t{i} * header.stride;
    // Top-down sources are flipped: with 3 rows, source row 0 goes to output row 2.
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

// Drops the fourth byte of each pixel and may work in place, provided `to` is not after `from`.
// Row padding is left to the caller.
void narrowPixelsTo24(const uint8_t* from, uint8_t* to, uint32_t width) {
  // Every store lands below the source bytes still to be read, as `to` lies
  // at or before `from` and each pixel shrinks by one byte.
  uint32_t x = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Four pixels at a time: two 64-bit words in, 12 bytes out.
    for (; x + 4 <= width; x += 4) {
      uint64_t a;
      uint64_t b;
      // Both words are loaded before anything is stored, because in place the 12 bytes written can
      // cover the 16 just read.
      std::memcpy(&a, from + 4 * x, 8);
      std::memcpy(&b, from + 4 * x + 8, 8);
      // Takes pixels 0 and 1 whole plus blue and green of pixel 2, which fills 3 + 3 + 2 = 8
      // bytes. The second word holds the red of pixel 2 and then all of pixel 3.
      const uint64_t first = (a & 0xFFFFFF) | ((a >> 8) & 0xFFFFFF000000ull) | (b << 48);
      const uint32_t second = static_cast<uint32_t>(((b >> 16) & 0xFF) | ((b >> 24) & 0xFFFFFF00));
      std::memcpy(to + 3 * x, &first, 8);
      std::memcpy(to + 3 * x + 8, &second, 4);
    }
  }
  for (; x < width; ++x) {
    const uint8_t b = from[4 * x];
    const uint8_t g = from[4 * x + 1];
    const uint8_t r = from[4 * x + 2];
    to[3 * x] = b;
    to[3 * x + 1] = g;
    to[3 * x + 2] = r;
  }
}

// Fourth bytes that are all 0 or all 255 carry no information and count as no alpha. A differing
// value, or a uniform one in between such as 128, counts as alpha. Bitmaps of other depths report
// false.
bool bitmapHasAlpha(const uint8_t* info, const uint8_t* bits) {
  BitmapHeader header;
  if (bits == nullptr || !parseBitmapHeader(info, &header) || header.bitCount != 32) return false;
  const uint8_t first = bits[3];
  if (first != 0 && first != 255) return true;
  const uint64_t pixels = uint64_t{static_cast<uint32_t>(header.width)} * header.rows;
  uint64_t i = 1;
  if constexpr (std::endian::native == std::endian::little) {
    // Eight pixels a step: any fourth byte that differs shows in the OR.
    const uint64_t expected = uint64_t{first} * 0x0100000001000000ull;
    // Pixel 0 is the reference, so the comparison starts at pixel 1; the last few pixels are left
    // to the loop below.
    for (; i + 8 <= pixels; i += 8) {
      uint64_t words[4];
      std::memcpy(words, bits + 4 * i, 32);
      const uint64_t mask = 0xFF000000FF000000ull;
      if ((((words[0] & mask) ^ expected) | ((words[1] & mask) ^ expected) |
           ((words[2] & mask) ^ expected) | ((words[3] & mask) ^ expected)) != 0) {
        return true;
      }
    }
  }
  for (; i < pixels; ++i) {
    if (bits[4 * i + 3] != first) return true;
  }
  return false;
}

// The block is checked first, so the pixel pointer and all rows read through it lie within
// `length`.
bool memoryBitmapHasAlpha(const uint8_t* block, uint64_t length) {
  if (!checkBitmapMemory(block, length, nullptr)) return false;
  const uint8_t* info = block + kBitmapFileHeaderSize;
  return bitmapHasAlpha(info, info + bitmapHeaderSize(info));
}

// Loads the bitmap, tests it and puts the stream back where it was. A false with `errorFlag` set
// means that the stream or the allocation failed, not that alpha is absent.
bool streamBitmapHasAlpha(Stream* stream, uint64_t length, bool* errorFlag) {
  if (errorFlag != nullptr) *errorFlag = false;
  LoadedBitmap loaded;
  bool fault = false;
  if (!loadBitmap(stream, length, &loaded, &fault)) {
    if (fault && errorFlag != nullptr) *errorFlag = true;
    return false;
  }
  const bool result = memoryBitmapHasAlpha(loaded.block.get(), loaded.total);
  if (!stream->seek(static_cast<int64_t>(loaded.savedPosition), seekBegin) &&
      errorFlag != nullptr) {
    *errorFlag = true;
  }
  return result;
}

// Writes one of three forms: run-length data expanded, 32-bit pixels without alpha as 24-bit, and
// anything else at its own depth. `info` and `bits` are redirected to a temporary block in the
// first two cases, so the code after them handles one plain bitmap. A failed write returns false
// with part of the file possibly already written.
bool writeBmp(Stream* out, const uint8_t* info, const uint8_t* bits) {
  if (out == nullptr || info == nullptr || bits == nullptr) return false;

  BitmapBlock temporary;
  if (!expandRleBitmap(info, bits, &temporary)) return false;
  BitmapHeader header;
  if (!parseBitmapHeader(info, &header)) return false;

  if (temporary.block) {
    info = temporary.block.get() + kBitmapFileHeaderSize;
    // The header parsed from the original still gives the right offset, as expansion keeps the
    // colour table and its count.
    bits = info + header.headerSize;
  } else if (header.bitCount == 32 && !bitmapHasAlpha(info, bits)) {
    if (!convertTo32Bit(info, bits, &temporary)) return false;
    // Narrow the bottom-up 32-bit rows to 24 bits in place; each 24-bit row
    // starts at or before its 32-bit row and is never longer, so packing in
    // increasing order never overwrites bytes still to be read.
    uint8_t* info32 = temporary.block.get() + kBitmapFileHeaderSize;
    uint8_t* pixels = info32 + kBitmapInfoHeaderSize;
    const uint32_t width = static_cast<uint32_t>(header.width);
    // A row of 5 pixels shrinks from 20 bytes to 16, so row 1 moves from offset 20 to 16.
    const uint64_t stride24 = rowStride(width, 24);
    for (uint32_t row = 0; row < header.rows; ++row) {
      uint8_t* to = pixels + row * stride24;
      narrowPixelsTo24(pixels + uint64_t{row} * width * 4, to, width);
      // Clearing the padding has to follow the narrowing: for a width of 1, the padding byte is
      // the fourth byte of the very pixel being read.
      std::memset(to + 3 * uint64_t{width}, 0, stride24 - 3 * uint64_t{width});
    }
    // The size field still holds the larger 32-bit figure here; the parser accepts that and
    // derives the 24-bit stride and size itself.
    store16(info32 + kBiBitCount, 24);
    store32(info32 + kBiCompression, kBiRgb);
    info = info32;
    bits = pixels;
  }

  // Parsed again because `info` may now describe the temporary block, whose depth, stride and
  // height can differ from the original.
  if (!parseBitmapHeader(info, &header)) return false;
  const uint64_t image = uint64_t{header.stride} * header.rows;
  const uint32_t offBits = kBitmapFileHeaderSize + header.headerSize;
  if (offBits + image > kMax32) return false;

  MemPtr<uint8_t> copy = memAllocPtr(header.headerSize);
  if (!copy) return false;
  // The header is patched in a copy, so the caller's bitmap stays untouched.
  std::memcpy(copy.get(), info, header.headerSize);
  // Storing the row count drops the sign of a top-down height; the row loop below reverses the
  // pixels to match.
  store32(copy.get() + kBiHeight, header.rows);
  store16(copy.get() + kBiPlanes, 1);
  store32(copy.get() + kBiSizeImage, static_cast<uint32_t>(image));
  store32(copy.get() + kBiXPelsPerMeter, 0);
  store32(copy.get() + kBiYPelsPerMeter, 0);
  const uint32_t importantLimit = header.bitCount >= 16 ? header.clrUsed : colourCountOf(header);
  if (header.clrImportant > importantLimit) store32(copy.get() + kBiClrImportant, 0);

  uint8_t fileHeader[kBitmapFileHeaderSize];
  writeFileHeader(fileHeader, static_cast<uint32_t>(offBits + image), offBits);
  if (!writeAll(out, fileHeader, kBitmapFileHeaderSize)) return false;
  if (!writeAll(out, copy.get(), header.headerSize)) return false;

  if (header.height < 0) {
    // The test happens before the decrement, so the unsigned counter runs from rows - 1 down to 0
    // and stops without wrapping.
    for (uint32_t row = header.rows; row-- > 0;) {
      if (!writeAll(out, bits + uint64_t{row} * header.stride, header.stride)) return false;
    }
  } else if (!writeAll(out, bits, static_cast<uint32_t>(image))) {
    return false;
  }
  return true;
}

bool writeBmpFromMemory(Stream* out, const uint8_t* block, uint64_t length) {
  if (!checkBitmapMemory(block, length, nullptr)) return false;
  const uint8_t* info = block + kBitmapFileHeaderSize;
  return writeBmp(out, info, info + bitmapHeaderSize(info));
}

// Nothing is written unless the whole bitmap could be loaded first. Load failures all come back as
// a plain false, without telling a stream fault from invalid data.
bool writeBmpFromStream(Stream* out, Stream* in, uint64_t length) {
  LoadedBitmap loaded;
  if (!loadBitmap(in, length, &loaded, nullptr)) return false;
  const bool result = writeBmpFromMemory(out, loaded.block.get(), loaded.total);
  // Where the input is left does not change whether the file was written.
  in->seek(static_cast<int64_t>(loaded.savedPosition), seekBegin);
  return result;
}

}  // namespace miroha
