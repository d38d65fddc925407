// Which Windows bitmaps are accepted, and finding one in a stream window or
// a memory block: the header rules every part of the bitmap normaliser
// stands on.
//
// A MemoryBitmap is one block laid out like a BMP file (bitmap_format.h).
// `info` points at its BITMAPINFOHEADER (followed by masks and colour table),
// `bits` at the pixel data: block + 14 and block + 14 + bitmapHeaderSize(info).
// Nothing here records a message; stream functions leave the stream where
// they found it unless they say otherwise.
#pragma once

#include <cstdint>

#include "core/memory.h"
#include "formats/bmp/bitmap_format.h"

namespace miroha {

class Stream;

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

// Row length in bytes, padded to a multiple of 4, computed without overflow.
inline uint64_t rowStride(uint64_t width, uint32_t bitCount) {
  return ((width * bitCount + 31) >> 3) & ~uint64_t{3};
}
// Colour table entries the pixels may index: biClrUsed, or the full table of
// the bit depth when it is 0 (none above 8 bits).
uint32_t colourCountOf(const BitmapHeader& header);
// An 8-bit BI_RLE8 or 4-bit BI_RLE4 bitmap.
bool isRleBitmap(const BitmapHeader& header);
// Fills in a BITMAPFILEHEADER: "BM", the sizes, reserved words 0.
void writeBitmapFileHeader(uint8_t* block, uint32_t fileSize, uint32_t offBits);

// Where the pixels of the bitmap whose file header is `fileHeader` start in a
// window of `windowLength` bytes: at bfOffBits when that lies at or past the
// end of the colour table and the pixels from there fit the window, otherwise
// right after the colour table.
uint64_t pixelDataOffset(const uint8_t* fileHeader, const BitmapHeader& header,
                         uint64_t windowLength);

// True when the stream window (current position, `length` bytes, kToEnd for
// the rest of the stream) holds an accepted bitmap; `totalLength` (optional)
// gets 14 + header + image size. `errorFlag` (optional) is set only for a
// fault of the stream.
bool checkBitmapStream(Stream* stream, uint64_t length, uint64_t* totalLength, bool* errorFlag);
bool checkBitmapMemory(const uint8_t* block, uint64_t length, uint64_t* totalLength);

// A whole bitmap from a stream window: read into a block of its own, or, for
// a stream over memory that holds it as it is, those bytes in place.
struct LoadedBitmap {
  MemPtr<uint8_t> block;           // owned copy, when one was needed
  const uint8_t* bytes = nullptr;  // the bitmap: block, or the stream's memory
  uint32_t total = 0;              // bytes of the bitmap
  uint64_t savedPosition = 0;      // where the window started; the caller seeks back
};
// Reads the window's bitmap into memory, its pixels right after its colour
// table (see pixelDataOffset for where they are read from). False when the window holds no
// accepted bitmap or the stream failed (then `errorFlag`, optional, is set);
// a failure leaves the stream where it was (or sets `errorFlag` when seeking
// back fails). On success the caller restores savedPosition; bytes in the
// stream's memory stay valid as long as that memory does.
bool loadBitmap(Stream* stream, uint64_t length, LoadedBitmap* loaded, bool* errorFlag);

// What writing a bitmap costs in memory, from its first bytes (`head`,
// `available` of them, at least the file and info headers)
// and the size of the window it stands in: `decoded` is the bitmap with
// its pixels expanded at their own depth (for run-length data, the block
// they expand to); `peak` what converting it for an encoder holds at most,
// the window's bytes included (each encoder's own buffers come on top:
// ImageEncoder::workMemory). All 0 when the head is no accepted bitmap or
// the window cannot hold its stored pixels.
struct BitmapCost {
  uint64_t decoded = 0;
  uint64_t peak = 0;
  uint64_t width = 0;
  uint64_t rows = 0;
  uint32_t bitCount = 0;
};
BitmapCost bitmapCost(const uint8_t* head, size_t available, uint64_t size);

// A new bitmap block and its size.
struct BitmapBlock {
  MemPtr<uint8_t> block;
  uint32_t size = 0;
};

}  // namespace miroha
