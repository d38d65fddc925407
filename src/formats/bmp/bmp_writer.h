// Writing a normalised BMP file: bottom-up, uncompressed (run-length data
// expanded), 40-byte header, pixels right after the colour table; a 32-bit
// bitmap without alpha becomes 24-bit.
#pragma once

#include <cstdint>

namespace miroha {

class Stream;

// True when the whole file was written; a short write stops at once and what
// was written stays in `out`.
bool writeBmp(Stream* out, const uint8_t* info, const uint8_t* bits);
// As writeBmp; false when the block is not an accepted bitmap.
bool writeBmpFromMemory(Stream* out, const uint8_t* block, uint64_t length);
// As writeBmp for the bitmap in the window of `in`, which is left where it was.
bool writeBmpFromStream(Stream* out, Stream* in, uint64_t length);

// The size of the file writeBmp writes for the bitmap whose BITMAPINFOHEADER
// is `info`, known from its header and whether it has an alpha channel
// (bitmapHasAlpha; only 32-bit bitmaps can), without touching its pixels. 0
// when the header is not accepted or the file would not fit in 32 bits.
uint64_t bmpFileSize(const uint8_t* info, bool hasAlpha);

}  // namespace miroha
