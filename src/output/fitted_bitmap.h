// A picture made small: any bitmap the normaliser accepts, scaled down to fit
// a square box with its aspect kept, for thumbnails. Each pixel of the result
// is the area-weighted mean of the pixels it covers, weighted by their alpha
// so that the colour of transparent pixels does not bleed into their
// neighbours; a picture that fits the box already keeps its size.
#pragma once

#include <cstdint>

#include "formats/bmp/bitmap_header.h"

namespace miroha {

class Stream;

// The size of a `width` x `rows` picture fitted into a `box` x `box` square:
// the longer side becomes `box` (never more than it was), the shorter one in
// proportion, rounded to the nearest pixel and at least 1.
struct FittedSize {
  uint32_t width = 0;
  uint32_t rows = 0;
};
FittedSize fitIntoBox(uint32_t width, uint32_t rows, uint32_t box);

// The accepted bitmap in the window of `bitmap` (its current position,
// `length` bytes; the stream is left where it was) scaled down to fit a box
// of `box` pixels (at least 1): a new bottom-up 32-bit BI_RGB bitmap in
// `out`, whose fourth bytes are the alpha when the picture has an alpha
// channel (as the writers' alpha test decides) and 255 otherwise. False with
// `out` empty when the window holds no accepted bitmap, the stream fails or
// memory runs out.
bool fitBitmapIntoBox(Stream* bitmap, uint64_t length, uint32_t box, BitmapBlock* out);

}  // namespace miroha
