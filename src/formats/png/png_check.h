// Whether a stream window holds a PNG file: the signature, then chunks whose
// lengths fit, IHDR first, at least one IDAT, up to IEND (what follows IEND
// is not looked at; CRCs are not verified).
#pragma once

#include <cstdint>

namespace miroha {

class Stream;

// True when the window (current position, `length` bytes; kToEnd for the
// rest) holds a PNG file; `errorFlag` (optional) is set only for a fault of
// the stream. The stream is left where it was.
bool checkPngStream(Stream* stream, uint64_t length, bool* errorFlag);

}  // namespace miroha
