// Whether a stream window holds a RIFF-WAVE file: a RIFF header of form
// WAVE whose size fits, a "fmt " chunk first and a "data" chunk after it.
#pragma once

#include <cstdint>

namespace miroha {

class Stream;

// True when the window (current position, `length` bytes; kToEnd for the
// rest) holds a RIFF-WAVE file; `errorFlag` (optional) is set only for a fault
// of the stream. The stream is left where it was.
bool checkWaveStream(Stream* stream, uint64_t length, bool* errorFlag);

}  // namespace miroha
