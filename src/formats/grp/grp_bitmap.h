// The sizes of a GRP picture and the Windows bitmap it becomes: one block in
// the layout of a BMP file (file header, info header, the 256-entry colour
// table of 8-bit pictures, bottom-up rows padded to 4 bytes).
#pragma once

#include <cstdint>

#include "formats/grp/grp_format.h"

namespace miroha {

// The sizes of a picture, all checked to fit in 32 bits.
struct GrpLayout {
  uint32_t packedSize = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint32_t bitsPerPixel = 0;
  uint32_t rowBytes = 0;      // width * bytes per pixel, as stored
  uint32_t stride = 0;        // rowBytes rounded up to a multiple of 4, as in the bitmap
  uint32_t imageBytes = 0;    // stride * height
  uint32_t paletteBytes = 0;  // 1024 for 8 bits, else 0
  uint32_t pixelSize = 0;     // rowBytes * height (+ the palette): what the stored data expands to
  uint32_t bitmapSize = 0;    // 54 + palette + imageBytes

  // Where the bitmap's colour table and pixel rows start in its block.
  uint32_t paletteOffset() const;
  uint32_t pixelsOffset() const;
};

// Reads the layout from a 116-byte header; false when the header is not a GRP
// picture (size 0 or negative, a depth other than 8, 24, 32) or a size does
// not fit in 32 bits.
bool grpLayoutFromHeader(const uint8_t* header, GrpLayout* layout);

// Fills in the file and info headers of the bitmap block and zeroes its
// colour table.
void writeGrpBitmapHeaders(uint8_t* block, const GrpLayout& layout);

// The stored rows at `pixels`, top row first and rowBytes apart, become
// bottom-up rows of `stride` bytes with zero padding, in place.
void spreadAndFlipGrpRows(uint8_t* pixels, const GrpLayout& layout);

}  // namespace miroha
