// Windows bitmaps and PNG files for fixtures, made from the same pictures the
// GRP builder takes.
#pragma once

#include <cstdint>
#include <vector>

#include "support/grp_builder.h"

namespace miroha::testing {

// The picture as a BMP file: bottom-up rows padded to 4 bytes, the palette
// (8-bit pictures) as given, biSizeImage set; the layout the GRP decoder
// builds for an unpacked picture.
std::vector<uint8_t> buildBmp(const GrpPicture& picture);

// A BMP file written as PNG by the converter's own encoder at `level`; empty
// when the encoder refuses it.
std::vector<uint8_t> pngFromBmp(const std::vector<uint8_t>& bmp, int32_t level);

}  // namespace miroha::testing
