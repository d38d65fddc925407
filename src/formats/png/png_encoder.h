// PNG files from accepted bitmaps. Paletted bitmaps (1, 4, 8 bits) stay
// paletted at their depth; the others become 8-bit RGB, or RGBA when they
// carry alpha. Every file carries the time of writing as a tIME chunk and as
// a tEXt chunk "Created Time".
//
// libpng writes the chunks around the image data; the rows are filtered here
// as libpng filters them (all five filters allowed, the same choice per row)
// and compressed by libdeflate in one call into one zlib stream, split into
// IDAT chunks of 64 KiB. The stream's header carries the level class zlib
// would give it, so every reader sees an ordinary file. A picture whose
// filtered rows pass kPngDeflateLimit, or whose buffers cannot be had, goes
// to zlib through libpng instead, row by row in little memory (and so does
// a nearly flat picture at levels 8 and 9, see below).
//
// Levels keep zlib's meaning: 0 stores, 1 is the fastest, 9 the smallest.
// Each is mapped to the libdeflate level whose files are no larger than
// zlib's (with libpng's settings) at that level, measured by bench/png_bench
// on drawn pictures and on noisy ones (photographs, whose noise zlib's
// strategy for filtered rows packs better than libdeflate's faster levels);
// a picture counts as noisy when libdeflate's fastest level packs samples of
// its filtered rows to more than a fifth of their size:
//
//   level           0  1  2  3  4   5   6   7   8   9
//   drawn pictures  0  1  1  3  4   6   7   8   10  10
//   noisy pictures  0  1  1  1  10  10  10  10  10  10
//
// Rows that hardly compress (32 KiB of samples or more, packed to more than
// three fifths) go to libdeflate's level 1 at every level from 1 to 9:
// nothing is left for a longer search, and level 1 packs such noise as small
// as zlib's 9.
// A nearly flat picture (a thirtieth or less) goes to zlib at levels 8 and 9,
// whose long lazy search packs it a seventh smaller than libdeflate's levels
// up to 11, and fast.
// (level 0 writes stored blocks, as zlib's 0 does). With `slowerLevels`, 10
// to 12 are libdeflate's own slower levels 10 to 12, for the smallest files,
// and the rows are filtered in whichever of several ways packs smallest
// (libpng's choice per row, no filter, each filter alone): paletted and
// drawn pictures mostly pack best unfiltered, photographs with libpng's
// choice. A paletted picture is tried there with its palette in other
// orders too (as the rows first use the colours, and the commonest first),
// every pixel keeping its colour, and the smallest kept. Levels 0 to 9
// always filter as libpng does and keep the palette as it is.
#pragma once

#include <cstdint>

#include "core/output_options.h"

namespace miroha {

class Stream;

// Filtered image data up to this size is compressed in one call; more goes
// to zlib row by row, so that a picture's compression never needs more than
// about twice this beside the bitmap.
constexpr uint64_t kPngDeflateLimit = uint64_t{64} << 20;

// Test hook: the limit in place of kPngDeflateLimit, to show the way of a
// picture past it with a small one.
void setPngDeflateLimit(uint64_t bytes);

// True when the whole PNG file was written to `out`. `level` 0 to 9 as
// above; any other value means zlib's default (6), except 10 to 12 with
// `slowerLevels`.
bool writePngFromStream(Stream* out, Stream* in, uint64_t length, int32_t level,
                        bool slowerLevels = false);
bool writePngFromMemory(Stream* out, const uint8_t* block, uint64_t length, int32_t level,
                        bool slowerLevels = false);
bool encodePng(Stream* out, const uint8_t* info, const uint8_t* bits, int32_t level,
               bool slowerLevels = false);

// `rows` holds one pointer per PNG row, top row first.
bool writePngTrueColour(Stream* out, uint8_t** rows, int32_t width, int32_t height, bool hasAlpha,
                        int32_t level);
bool writePngIndexed(Stream* out, uint8_t** rows, int32_t width, int32_t height, int32_t bitDepth,
                     const uint8_t* colourTable, uint32_t colourCount, int32_t level);

// What writing a picture of `width` x `rows` pixels of `bitCount` bits holds
// besides the bitmap: row pointers, a few rows, the compressor's state and
// the output blocks, and the filtered rows and their compressed stream,
// which the encoder holds whole (up to four bytes a pixel, and a filter byte
// a row), and for a paletted picture its indices in another palette order.
uint64_t pngWorkMemory(uint64_t width, uint64_t rows, uint32_t bitCount);

}  // namespace miroha
