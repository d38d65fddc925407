// Reads PNG files in tests without libpng: chunks with their CRCs, and the
// image data inflated with zlib and unfiltered into rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/bytes.h"

namespace miroha::testing {

struct PngChunk {
  std::string type;
  Bytes data;
};

// The chunks in file order; empty when the signature is wrong, a chunk runs
// past the end or a CRC does not match.
std::vector<PngChunk> pngChunks(const Bytes& png);

struct PngImage {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t bitDepth = 0;
  uint8_t colourType = 0;
  uint8_t interlace = 0;
  Bytes palette;            // PLTE contents, 3 bytes an entry
  std::vector<Bytes> rows;  // unfiltered, top row first, without the filter byte
  Bytes zlibStream;         // the IDAT contents joined
};

// False (with a reason in `error`) when the file cannot be read.
bool decodePng(const Bytes& png, PngImage* image, std::string* error);

// The zlib compression level class in the stream header (FLEVEL: 0 fastest,
// 1 fast, 2 default, 3 best) and whether the first deflate block is stored.
int zlibLevelClass(const Bytes& zlibStream);
bool firstBlockStored(const Bytes& zlibStream);

}  // namespace miroha::testing
