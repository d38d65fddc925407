// Reads PNG files into bitmaps held in memory in the layout of a BMP file
// (bottom-up rows, a 40-byte header, biHeight positive), through libpng.
//
// What each kind of PNG becomes:
// - paletted, bit depths 1 to 8: an 8-bit bitmap with the PNG's palette as
//   its colour table (fourth bytes 0), one byte per pixel;
// - grey, bit depths 1 to 16: an 8-bit bitmap with a 256-entry grey ramp,
//   each pixel's grey level (scaled to 0-255) as its index, so that the
//   picture stays paletted and can become an 8-bit GRP;
// - RGB: a 24-bit bitmap; RGB with alpha, and grey with alpha: a 32-bit
//   bitmap whose fourth byte is the alpha;
// - any PNG with a tRNS chunk that makes some colour transparent (a palette
//   entry below 255, or the one transparent grey or RGB colour): a 32-bit
//   bitmap with that transparency as alpha, rather than losing it; a tRNS
//   chunk that makes nothing transparent is ignored;
// - 16-bit channels are cut to their high 8 bits; interlaced files are read
//   whole; gamma and colour-space chunks are not applied.
#pragma once

#include <cstdint>

#include "formats/bmp/bitmap.h"

namespace miroha {

class Stream;
struct StatusContext;

// Reads the PNG file in the stream window (current position, `length` bytes,
// kToEnd for the rest of the stream) into a new bitmap in `out`, and puts the
// stream back where it was. False, with `out` empty and a message recorded,
// when the window holds no PNG file, the file is damaged or cut short, the
// stream fails, the bitmap would exceed the memory functions' 1 GiB limit
// (checked before anything is allocated for it), or memory runs out.
bool readPng(Stream* in, uint64_t length, BitmapBlock* out, StatusContext* status);

}  // namespace miroha
