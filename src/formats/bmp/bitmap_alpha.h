// Whether a bitmap carries an alpha channel: a 32-bit bitmap whose fourth
// bytes are not all 0 and not all 255.
#pragma once

#include <cstdint>

namespace miroha {

class Stream;

bool bitmapHasAlpha(const uint8_t* info, const uint8_t* bits);
// False when the block is not an accepted bitmap.
bool memoryBitmapHasAlpha(const uint8_t* block, uint64_t length);
// The window's bitmap read and tested; `errorFlag` (optional) is set for a
// fault of the stream or a failed allocation. The stream is left where it was.
bool streamBitmapHasAlpha(Stream* stream, uint64_t length, bool* errorFlag);

}  // namespace miroha
