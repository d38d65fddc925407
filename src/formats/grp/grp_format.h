// The layout of a GRP picture, which the decoder and the encoder share: a
// 116-byte header, then the pixel data (with the palette of 8-bit pictures
// in front), packed with LZSS or stored plain.
#pragma once

#include <cstdint>

namespace miroha::grp_format {

// Header fields, offsets from the picture start.
constexpr uint32_t kHeaderSize = 116;
constexpr uint32_t kPackedSizeOffset = 4;
constexpr uint32_t kWidthOffset = 20;
constexpr uint32_t kHeightOffset = 24;
constexpr uint32_t kBitsPerPixelOffset = 28;
// A picture may be followed by up to this many stray bytes, and its packed
// data may leave this many bytes unconsumed.
constexpr uint32_t kTrailingTolerance = 16;
// The palette of 8-bit pictures: 256 entries of blue, green, red, fourth byte.
constexpr uint32_t kPaletteEntries = 256;
constexpr uint32_t kPaletteBytes = kPaletteEntries * 4;

}  // namespace miroha::grp_format
