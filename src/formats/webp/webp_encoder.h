// Lossless WebP files from accepted bitmaps, written by libwebp's encoder.
//
// Every pixel is kept exactly, the colour of fully transparent pixels
// included (libwebp's `exact`), as the BMP and PNG files keep it. A bitmap
// with an alpha channel (bitmapHasAlpha: 32 bits whose fourth bytes are not
// all 0 and not all 255) keeps it; any other is written opaque, without an
// alpha channel, as the PNG encoder writes it.
//
// The compression level picks libwebp's lossless preset (webpPresetFor): the
// default level 9 is libwebp's own default effort, 6 (its slowest, 9, takes
// 13 to 43 times as long for photographs within 0.2 % of the size, drawn
// pictures a tenth to a quarter smaller: bench/webp_bench.sh); the levels
// below it step down to 0, the fastest; 10 to 12, the command line's slower
// levels, are the presets 7 to 9. WebP holds at most 16383
// pixels a
// side: a wider or taller bitmap is refused (false) without a fault of the
// stream or the heap, so that the caller may keep the entry as stored.
#pragma once

#include <cstdint>

#include "core/output_options.h"

namespace miroha {

class Stream;

// libwebp's lossless preset for a compression level (0 to 12); any other
// value gives libwebp's default, 6.
int webpPresetFor(int32_t level);

// The largest width and height a WebP file holds.
constexpr uint32_t kWebpLargestSide = 16383;

// Writes the accepted bitmap in the window of `bitmap` (its first byte,
// `length` bytes) to `out` as a whole lossless WebP file at
// `options.compressionLevel`. False when it could not: the bitmap not
// accepted or too large for WebP, a read or write failed, or memory ran out
// (for libwebp's own buffers too). `bitmap` is left where it was.
bool encodeWebp(Stream* out, Stream* bitmap, uint64_t length, const OutputOptions& options);

// What writing a picture of `width` x `rows` pixels holds besides the bitmap:
// the ARGB picture libwebp takes (4 bytes a pixel) and libwebp's own working
// memory at its slowest presets. Measured with libwebp 1.2.4 over drawn,
// noisy and translucent pictures from 16 x 16 to 4096 x 4096 pixels, levels
// 0 to 9, and rounded up: two sets of histograms, one histogram (about
// 9 KiB) per tile of 4 x 4 pixels, at most 2600 tiles a set, so about
// 1152 bytes a pixel up to 48 MiB; about 56 bytes a pixel besides (hash
// chains, backward references, the transformed picture, the bit stream);
// and 1 MiB of fixed state.
uint64_t webpWorkMemory(uint64_t width, uint64_t rows, uint32_t bitCount);

}  // namespace miroha
