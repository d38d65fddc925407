// The layout of a Windows bitmap file (BITMAPFILEHEADER, BITMAPINFOHEADER,
// bit masks, colour table, pixel rows), all numbers little-endian. Everything
// that reads or builds bitmaps names its fields through these constants.
#pragma once

#include <cstddef>
#include <cstdint>

namespace miroha {

// BITMAPFILEHEADER (14 bytes).
constexpr uint32_t kBitmapFileHeaderSize = 14;
constexpr size_t kBfType = 0;
constexpr size_t kBfSize = 2;
constexpr size_t kBfReserved1 = 6;
constexpr size_t kBfReserved2 = 8;
constexpr size_t kBfOffBits = 10;
constexpr uint16_t kBitmapSignature = 0x4D42;  // "BM"

// BITMAPINFOHEADER (40 bytes), offsets from its start.
constexpr uint32_t kBitmapInfoHeaderSize = 40;
constexpr size_t kBiSize = 0;
constexpr size_t kBiWidth = 4;
constexpr size_t kBiHeight = 8;
constexpr size_t kBiPlanes = 12;
constexpr size_t kBiBitCount = 14;
constexpr size_t kBiCompression = 16;
constexpr size_t kBiSizeImage = 20;
constexpr size_t kBiXPelsPerMeter = 24;
constexpr size_t kBiYPelsPerMeter = 28;
constexpr size_t kBiClrUsed = 32;
constexpr size_t kBiClrImportant = 36;

// Both headers together.
constexpr uint32_t kBitmapHeadersSize = kBitmapFileHeaderSize + kBitmapInfoHeaderSize;

// biCompression values.
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;

// Red, green and blue masks after a BI_BITFIELDS header.
constexpr uint32_t kBitmapMaskBytes = 12;
// One colour table entry: blue, green, red, reserved.
constexpr uint32_t kRgbQuadSize = 4;

}  // namespace miroha
