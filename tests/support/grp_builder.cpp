/*
 * Serialises pictures into GRP files and generates sample pictures to put in them. Building checks
 * the picture first, then joins palette and pixels into one payload, packs it if asked, and writes
 * the header once the packed size is known. Overrides change only the stored header fields, not
 * the data behind them. The samples depend on nothing but their arguments, so equal calls give
 * equal pictures.
 */
#include "support/grp_builder.h"

#include <algorithm>
#include <stdexcept>

#include "support/bytes.h"
#include "support/lzss_packer.h"

namespace miroha::testing {
namespace {

constexpr size_t kPaletteSize = 1024;
constexpr uint8_t kTrailingFill = 0xEE;
constexpr uint8_t kPaddingFill = 0x77;

}  // namespace

std::vector<uint8_t> buildGrp(const GrpPicture& picture, const GrpOptions& options) {
  // Comes before the size computation, where a negative height would turn into a huge size_t.
  if (picture.width < 0 || picture.height < 0) throw std::invalid_argument("negative size");
  const size_t pixelBytes = static_cast<size_t>(picture.rowBytes()) * picture.height;
  if (picture.pixels.size() != pixelBytes) throw std::invalid_argument("pixel size mismatch");
  const bool paletted = picture.bitsPerPixel == 8;
  if (picture.palette.size() != (paletted ? kPaletteSize : 0)) {
    throw std::invalid_argument("palette size mismatch");
  }

  std::vector<uint8_t> payload = picture.palette;
  payload.insert(payload.end(), picture.pixels.begin(), picture.pixels.end());
  // Stays 0 for unpacked storage, which is how the header marks it.
  uint32_t packedSize = 0;
  if (options.storage != GrpStorage::unpacked) {
    payload =
        options.storage == GrpStorage::literals ? lzssPackLiterals(payload) : lzssCompress(payload);
    // The cut is limited to what is there, and padding follows it: 100 packed bytes with 10 cut
    // and 4 added give a packedSize of 94.
    payload.resize(payload.size() - std::min<size_t>(options.packedTruncation, payload.size()));
    payload.insert(payload.end(), options.packedPadding, kPaddingFill);
    packedSize = static_cast<uint32_t>(payload.size());
  }

  std::vector<uint8_t> file(kGrpHeaderSize, 0);
  putU32(file, kGrpPackedSizeField, options.packedSize.value_or(packedSize));
  putU32(file, kGrpWidthField, static_cast<uint32_t>(options.width.value_or(picture.width)));
  putU32(file, kGrpHeightField, static_cast<uint32_t>(options.height.value_or(picture.height)));
  putU32(file, kGrpBitsPerPixelField, options.bitsPerPixel.value_or(picture.bitsPerPixel));
  file.insert(file.end(), payload.begin(), payload.end());
  // Added after the header is filled, so these bytes are not part of packedSize.
  file.insert(file.end(), options.trailingBytes, kTrailingFill);
  return file;
}

GrpPicture samplePicture(int32_t width, int32_t height, uint32_t bitsPerPixel, uint32_t seed) {
  GrpPicture picture;
  picture.width = width;
  picture.height = height;
  picture.bitsPerPixel = bitsPerPixel;
  const uint32_t bytesPerPixel = bitsPerPixel / 8;
  picture.pixels.resize(static_cast<size_t>(picture.rowBytes()) * height);
  uint32_t random = seed * 2654435761u + 1;
  auto next = [&random] {
    random = random * 1664525u + 1013904223u;
    // Takes the top byte because the low bits of such a generator repeat after short periods.
    return random >> 24;
  };
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* pixel = &picture.pixels[(static_cast<size_t>(y) * width + x) * bytesPerPixel];
      // Background gradient, a flat disc and a hard-edged band.
      const int32_t dx = x - width / 2;
      const int32_t dy = y - height / 3;
      // The radius is a quarter of the width: at width 64 the limit is 256, so 16 pixels around
      // the centre.
      const bool inDisc = dx * dx + dy * dy < (width * width) / 16;
      // Diagonal stripes: x + 2y from 0 to 23 is inside, 24 to 119 outside, and 120 starts the
      // next stripe.
      const bool inBand = ((x + 2 * y) / 24) % 5 == 0;
      // The lower bound of 1 avoids a division by zero for pictures one pixel wide or high.
      uint32_t value[4] = {static_cast<uint32_t>(x * 255 / std::max(1, width - 1)),
                           static_cast<uint32_t>(y * 255 / std::max(1, height - 1)),
                           static_cast<uint32_t>((x + y) * 127 / std::max(1, width + height)), 255};
      if (inDisc) {
        value[0] = 40;
        value[1] = 180;
        value[2] = 220;
      } else if (inBand) {
        value[0] = 250;
        value[1] = 250;
        value[2] = 240;
        value[3] = 128;
      } else if (next() < 24) {
        value[0] ^= next() & 7;  // a little grain
      }
      if (bytesPerPixel == 1) {
        pixel[0] = static_cast<uint8_t>(inDisc ? 200 : inBand ? 255 : (value[0] + value[1]) / 2);
      } else {
        // 24-bit pixels drop the fourth value; in 32-bit ones it is 128 in the stripes and 255
        // elsewhere.
        for (uint32_t c = 0; c < bytesPerPixel; ++c) pixel[c] = static_cast<uint8_t>(value[c]);
      }
    }
  }
  if (bitsPerPixel == 8) {
    picture.palette.resize(kPaletteSize);
    for (size_t i = 0; i < 256; ++i) {
      picture.palette[4 * i] = static_cast<uint8_t>(i);
      picture.palette[4 * i + 1] = static_cast<uint8_t>(255 - i);
      picture.palette[4 * i + 2] = static_cast<uint8_t>(i / 2);
      picture.palette[4 * i + 3] = static_cast<uint8_t>(0x80 | i);
    }
  }
  return picture;
}

}  // namespace miroha::testing
