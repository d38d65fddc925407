// Any accepted bitmap in the one canonical form the writers use: bottom-up,
// 32 bits per pixel (blue, green, red, fourth byte), and that form narrowed
// to 24 bits.
#pragma once

#include <cstdint>

#include "formats/bmp/bitmap_header.h"

namespace miroha {

// Any accepted bitmap as a bottom-up 32-bit BI_RGB bitmap. Colour indices at
// or above the colour count become white; 16- and 32-bit pixels go through
// their channel masks (which must each be one run of bits).
bool convertTo32Bit(const uint8_t* info, const uint8_t* bits, BitmapBlock* converted);

// Packs the blue, green and red bytes of `width` 4-byte pixels at `from` into
// 3-byte pixels from `to`, in place when `to` lies at or before `from` (the
// 32-to-24-bit narrowing of BMP and PNG output).
void narrowPixelsTo24(const uint8_t* from, uint8_t* to, uint32_t width);

}  // namespace miroha
