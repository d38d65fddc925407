// Whether a stream window holds an Ogg stream: one page after another, each
// with its capture pattern, version 0 and a body its segment table covers.
#pragma once

#include <cstdint>

namespace miroha {

class Stream;

// True when the window (current position, `length` bytes; kToEnd for the
// rest) holds Ogg pages; `errorFlag` (optional) is set only for a fault of the
// stream. The stream is left where it was.
bool checkOggStream(Stream* stream, uint64_t length, bool* errorFlag);

}  // namespace miroha
