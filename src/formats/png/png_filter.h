// PNG row filters, chosen per row as libpng chooses them when all five are
// allowed: each candidate's bytes are summed as signed values (a byte v
// counts min(v, 256 - v)) and the smallest sum wins, the earlier filter on a
// tie (none, sub, up, average, Paeth). So the image data compressed here is
// byte for byte what libpng would have compressed.
#pragma once

#include <cstdint>

namespace miroha {

enum PngFilterBit : uint8_t {
  kPngFilterNone = 0x08,
  kPngFilterSub = 0x10,
  kPngFilterUp = 0x20,
  kPngFilterAverage = 0x40,
  kPngFilterPaeth = 0x80,
  kPngAllFilters = 0xF8,
};

// The filters libpng tries for a picture of this size: a single row has no
// row above it and a single column no pixel to its left, so the filters
// that need them are left out (none alone when neither is there).
uint8_t pngFiltersFor(uint32_t width, uint32_t height);

// Filters one row of `rowBytes` bytes (the image's bytes, after any change
// of channel order) into `out`: the filter type, then `rowBytes` filtered
// bytes. `previous` is the row above it unfiltered, or null for the first
// row; `bytesPerPixel` is the distance to the byte on the left (1 for depths
// below 8 bits); `scratch` holds 4 * rowBytes bytes. Returns the filter type.
uint8_t filterPngRow(const uint8_t* row, const uint8_t* previous, uint32_t rowBytes,
                     uint32_t bytesPerPixel, uint8_t allowed, uint8_t* scratch, uint8_t* out);

}  // namespace miroha
