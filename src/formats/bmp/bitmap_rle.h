// Windows run-length encoded bitmaps (BI_RLE8, BI_RLE4) expanded into plain
// rows.
#pragma once

#include <cstdint>

#include "formats/bmp/bitmap_header.h"

namespace miroha {

// Expands RLE8 / RLE4 code into plain rows of the same depth, `width` pixels
// wide and `height` rows high, the first row in memory first. A run that
// passes the end of its row is cut at the row's end. False when the code
// breaks the rules (a run on a row past the last, a code that ends before the
// end of the bitmap or of the last line).
bool decodeRle8(uint8_t* destination, uint64_t destinationSize, const uint8_t* source,
                uint64_t sourceSize, uint32_t width, uint32_t height);
bool decodeRle4(uint8_t* destination, uint64_t destinationSize, const uint8_t* source,
                uint64_t sourceSize, uint32_t width, uint32_t height);

// The pixels of an accepted RLE bitmap (`header` parsed from it, `bits` its
// biSizeImage bytes of code) expanded into `destination`.
bool decodeRlePixels(const BitmapHeader& header, const uint8_t* bits, uint8_t* destination,
                     uint64_t destinationSize);

// For an RLE8/RLE4 bitmap: true with the expanded BI_RGB bitmap in `expanded`.
// For any other accepted bitmap: true with `expanded` left empty.
bool expandRleBitmap(const uint8_t* info, const uint8_t* bits, BitmapBlock* expanded);

}  // namespace miroha
