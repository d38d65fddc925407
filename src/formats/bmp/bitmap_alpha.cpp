/*
 * Decides whether the fourth bytes of a 32-bit bitmap carry real alpha by comparing them with the
 * first one. A stream is loaded into one block, the block is checked, and bitmapHasAlpha then
 * scans its pixels.
 */
#include "formats/bmp/bitmap_alpha.h"

#include <bit>
#include <cstring>

#include "io/stream_window.h"
#include "formats/bmp/bitmap_header.h"

namespace miroha {

bool bitmapHasAlpha(const uint8_t* info, const uint8_t* bits) {
  BitmapHeader header;
  if (bits == nullptr || !parseBitmapHeader(info, &header) || header.bitCount != 32) return false;
  const uint8_t first = bits[3];
  // Any other value settles the answer at once; 0 or 255 needs the scan for a differing byte.
  if (first != 0 && first != 255) return true;
  const uint64_t pixels = uint64_t{static_cast<uint32_t>(header.width)} * header.rows;
  uint64_t i = 1;
  if constexpr (std::endian::native == std::endian::little) {
    // Eight pixels a step: any fourth byte that differs shows in the OR.
    const uint64_t expected = uint64_t{first} * 0x0100000001000000ull;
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
  // Takes what the word loop leaves: of 20 pixels it covers 1 to 16, and 17 to 19 are tested here.
  for (; i < pixels; ++i) {
    if (bits[4 * i + 3] != first) return true;
  }
  return false;
}

bool memoryBitmapHasAlpha(const uint8_t* block, uint64_t length) {
  if (!checkBitmapMemory(block, length, nullptr)) return false;
  const uint8_t* info = block + kBitmapFileHeaderSize;
  // Pixels are read from right after the colour table, where loadBitmap places them.
  return bitmapHasAlpha(info, info + bitmapHeaderSize(info));
}

bool streamBitmapHasAlpha(Stream* stream, uint64_t length, bool* errorFlag) {
  if (errorFlag != nullptr) *errorFlag = false;
  LoadedBitmap loaded;
  bool fault = false;
  if (!loadBitmap(stream, length, &loaded, &fault)) {
    if (fault && errorFlag != nullptr) *errorFlag = true;
    return false;
  }
  const bool result = memoryBitmapHasAlpha(loaded.bytes, loaded.total);
  // A failed seek is reported through errorFlag alone; the answer stands.
  if (!seekTo(stream, loaded.savedPosition) && errorFlag != nullptr) *errorFlag = true;
  return result;
}

}  // namespace miroha
