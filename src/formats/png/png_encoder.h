// PNG files from accepted bitmaps, through libpng, at a chosen zlib level.
// Paletted bitmaps (1, 4, 8 bits) stay paletted at their depth; the others
// become 8-bit RGB, or RGBA when they carry alpha. Every file carries the time
// of writing as a tIME chunk and as a tEXt chunk "Created Time".
#pragma once

#include <cstdint>

namespace miroha {

class Stream;

// True when the whole PNG file was written to `out`. `level` 0 to 9 reaches
// zlib as given; any other value means zlib's default.
bool writePngFromStream(Stream* out, Stream* in, uint64_t length, int32_t level);
bool writePngFromMemory(Stream* out, const uint8_t* block, uint64_t length, int32_t level);
bool encodePng(Stream* out, const uint8_t* info, const uint8_t* bits, int32_t level);

// `rows` holds one pointer per PNG row, top row first.
bool writePngTrueColour(Stream* out, uint8_t** rows, int32_t width, int32_t height, bool hasAlpha,
                        int32_t level);
bool writePngIndexed(Stream* out, uint8_t** rows, int32_t width, int32_t height, int32_t bitDepth,
                     const uint8_t* colourTable, uint32_t colourCount, int32_t level);

}  // namespace miroha
