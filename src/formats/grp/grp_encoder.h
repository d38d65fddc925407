// Writes GRP pictures from bitmaps: the 116-byte header (packed size, width,
// height, bits per pixel), then for 8-bit pictures a 256-entry palette, then
// the rows top row first without padding, LZSS-packed or plain. What is
// written is always accepted by the GRP decoder and decodes to the same
// pixels.
#pragma once

#include <cstdint>

#include "formats/lzss/lzss_compressor.h"

namespace miroha {

class Stream;
struct StatusContext;

struct GrpEncodeOptions {
  // 8, 24 or 32; 0 chooses by the bitmap: 8 for paletted bitmaps (1, 4 and 8
  // bits, run-length coded or not), 24 for 16- and 24-bit ones, 32 for 32-bit
  // ones.
  uint32_t bitsPerPixel = 0;
  bool packed = true;
  LzssMode mode = LzssMode::optimal;
};

// Encodes the bitmap in `block` (a MemoryBitmap of `length` bytes, as
// checkBitmapMemory accepts it) and writes the picture from the stream's
// current position.
//
// 8 bits: the pixels' colour indices with the bitmap's colour table as the
// palette, entries kept as stored (fourth byte included); a table of fewer
// than 256 entries is padded with white, which is how an index beyond the
// table shows in a bitmap. 24 bits: blue, green, red. 32 bits: blue, green,
// red and the fourth byte of a 32-bit bitmap as it is (its alpha, if any);
// from bitmaps without a fourth byte it is 255, opaque.
//
// Refused, with a message recorded and nothing written: a block that is not
// a bitmap; a depth other than 8, 24 or 32; 8 bits from a bitmap that is not
// paletted, or whose colour table has more than 256 entries; a picture whose
// sizes the GRP format cannot hold. A failure while converting (a damaged
// run-length code, memory running out) or writing records a message; what was
// written then stays for the caller to remove. True when the whole picture
// was written.
bool encodeGrp(Stream* out, const uint8_t* block, uint64_t length, const GrpEncodeOptions& options,
               StatusContext* status);

}  // namespace miroha
