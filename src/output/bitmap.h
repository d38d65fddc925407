// Windows bitmaps held in memory in the layout of a BMP file (a
// "MemoryBitmap": file header, 40-byte info header, bit masks, colour table,
// pixel rows), as every picture passes through them on its way out.
//
// `info` points at the BITMAPINFOHEADER (followed by its masks and colour
// table) and `bits` at the pixel data; for a MemoryBitmap block they are
// block + 14 and block + 14 + bitmapHeaderSize(info). Functions taking them
// expect a header that bitmapHeaderSize accepts and pixel data of
// bitmapImageSize bytes. None of these functions records a message; stream
// functions leave the stream where they found it.
#pragma once

#include <cstdint>

#include "core/memory.h"

namespace miroha {

class Stream;

constexpr uint32_t kBitmapFileHeaderSize = 14;
constexpr uint32_t kBitmapInfoHeaderSize = 40;
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;

// The fields of an accepted BITMAPINFOHEADER and the sizes derived from them.
struct BitmapHeader {
  int32_t width = 0;
  int32_t height = 0;  // positive: bottom-up rows; negative: top-down
  uint32_t rows = 0;   // |height|
  uint16_t bitCount = 0;
  uint32_t compression = 0;
  uint32_t sizeImage = 0;
  uint32_t clrUsed = 0;
  uint32_t clrImportant = 0;
  uint32_t stride = 0;      // bytes per pixel row, padded to a multiple of 4
  uint32_t headerSize = 0;  // header, masks and colour table
  uint32_t imageSize = 0;   // pixel data (biSizeImage for RLE)
};
// Reads and checks `info`; false (and `header` untouched) when not accepted.
bool parseBitmapHeader(const uint8_t* info, BitmapHeader* header);

// Header, masks and colour table in bytes; 0 when the header is not accepted.
uint32_t bitmapHeaderSize(const uint8_t* info);
// Pixel data in bytes (biSizeImage for RLE); 0 when not accepted.
uint32_t bitmapImageSize(const uint8_t* info);

// True when the stream window (current position, `length` bytes, kToEnd for
// the rest of the stream) holds an accepted bitmap; `totalLength` (optional)
// gets 14 + header + image size. `errorFlag` (optional) is set only for a
// fault of the stream.
bool checkBitmapStream(Stream* stream, uint64_t length, uint64_t* totalLength, bool* errorFlag);
bool checkBitmapMemory(const uint8_t* block, uint64_t length, uint64_t* totalLength);

// A whole bitmap read from a stream window.
struct LoadedBitmap {
  MemPtr<uint8_t> block;
  uint32_t total = 0;          // bytes in block
  uint64_t savedPosition = 0;  // where the window started; the caller seeks back
};
// Reads the window's bitmap into memory. False when the window holds no
// accepted bitmap or the stream failed (then `errorFlag`, optional, is set);
// a failure leaves the stream where it was (or sets `errorFlag` when seeking
// back fails). On success the stream is left after the bitmap and the caller
// restores savedPosition.
bool loadBitmap(Stream* stream, uint64_t length, LoadedBitmap* loaded, bool* errorFlag);

// Expands Windows RLE8 / RLE4 code into plain rows of the same depth, `width`
// pixels wide and `height` rows high. False when the code breaks the rules.
bool decodeRle8(uint8_t* destination, uint64_t destinationSize, const uint8_t* source,
                uint64_t sourceSize, uint32_t width, uint32_t height);
bool decodeRle4(uint8_t* destination, uint64_t destinationSize, const uint8_t* source,
                uint64_t sourceSize, uint32_t width, uint32_t height);

// A new bitmap block and its size.
struct BitmapBlock {
  MemPtr<uint8_t> block;
  uint32_t size = 0;
};
// For an RLE8/RLE4 bitmap: true with the expanded BI_RGB bitmap in `expanded`.
// For any other accepted bitmap: true with `expanded` left empty.
bool expandRleBitmap(const uint8_t* info, const uint8_t* bits, BitmapBlock* expanded);
// Any accepted bitmap as a bottom-up 32-bit BI_RGB bitmap.
bool convertTo32Bit(const uint8_t* info, const uint8_t* bits, BitmapBlock* converted);

// Packs the blue, green and red bytes of `width` 4-byte pixels at `from` into
// 3-byte pixels from `to`, in place when `to` lies at or before `from` (the
// 32-to-24-bit narrowing of BMP and PNG output).
void narrowPixelsTo24(const uint8_t* from, uint8_t* to, uint32_t width);

// True for a 32-bit bitmap whose fourth bytes are not all 0 or all 255.
bool bitmapHasAlpha(const uint8_t* info, const uint8_t* bits);
bool memoryBitmapHasAlpha(const uint8_t* block, uint64_t length);
bool streamBitmapHasAlpha(Stream* stream, uint64_t length, bool* errorFlag);

// Writes a normalised BMP file: bottom-up, uncompressed, 40-byte header;
// 32-bit bitmaps without alpha become 24-bit. True when all of it was written.
bool writeBmp(Stream* out, const uint8_t* info, const uint8_t* bits);
bool writeBmpFromMemory(Stream* out, const uint8_t* block, uint64_t length);
bool writeBmpFromStream(Stream* out, Stream* in, uint64_t length);

}  // namespace miroha
