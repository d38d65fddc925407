// Writes GRP pictures for tests and benchmarks: the 116-byte header, then the
// palette (8-bit pictures) and the rows top row first without padding, stored
// as they are or LZSS-packed, optionally followed by trailing bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace miroha::testing {

// Header fields, offsets from the picture start.
constexpr size_t kGrpHeaderSize = 116;
constexpr size_t kGrpPackedSizeField = 4;
constexpr size_t kGrpWidthField = 20;
constexpr size_t kGrpHeightField = 24;
constexpr size_t kGrpBitsPerPixelField = 28;

struct GrpPicture {
  int32_t width = 0;
  int32_t height = 0;
  uint32_t bitsPerPixel = 24;  // 8, 24 or 32
  // height rows of width * bitsPerPixel / 8 bytes, top row first, in the byte
  // order of Windows bitmaps (blue, green, red[, fourth]; or palette indices).
  std::vector<uint8_t> pixels;
  // 8-bit pictures: 256 entries of blue, green, red, fourth byte (1024 bytes).
  std::vector<uint8_t> palette;

  uint32_t rowBytes() const { return static_cast<uint32_t>(width) * (bitsPerPixel / 8); }
};

enum class GrpStorage {
  unpacked,    // packedSize 0
  literals,    // LZSS literal groups
  compressed,  // LZSS with matches
};

struct GrpOptions {
  GrpStorage storage = GrpStorage::compressed;
  uint32_t trailingBytes = 0;  // 0 to 16 accepted by the reader; more to refuse
  // Bytes cut from the end of the packed data, or appended to it (and counted
  // in packedSize) to leave them unconsumed.
  uint32_t packedTruncation = 0;
  uint32_t packedPadding = 0;
  // Stored instead of the real header fields.
  std::optional<int32_t> width{};
  std::optional<int32_t> height{};
  std::optional<uint32_t> bitsPerPixel{};
  std::optional<uint32_t> packedSize{};
};

// The picture file. Throws std::invalid_argument when the pixel or palette
// size does not match the picture's dimensions.
std::vector<uint8_t> buildGrp(const GrpPicture& picture, const GrpOptions& options = {});

// A picture that compresses like real artwork: smooth gradients, flat areas,
// hard-edged shapes and a little noise, from a fixed seed. 8-bit pictures get
// a gradient palette whose fourth bytes are non-zero.
GrpPicture samplePicture(int32_t width, int32_t height, uint32_t bitsPerPixel, uint32_t seed = 1);

}  // namespace miroha::testing
