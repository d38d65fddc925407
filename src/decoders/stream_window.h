// The window of a stream that a decoder covers: from the stream's current
// position, the requested length cut to what the stream still holds.
#pragma once

#include <cstdint>

namespace miroha {

class Stream;
struct StatusContext;

struct StreamWindow {
  uint64_t start = 0;  // the stream's position: the first byte of the window
  uint64_t streamSize = 0;
  uint64_t length = 0;  // the requested length, cut to streamSize - start
};

// Measures the window of `stream` for a decoder being created. On a failed
// size or position query records `queryError`; on a position beyond the end
// records `positionError`; both give false.
bool measureStreamWindow(Stream* stream, uint64_t length, StreamWindow* window,
                         StatusContext* status, const char* queryError, const char* positionError);

}  // namespace miroha
