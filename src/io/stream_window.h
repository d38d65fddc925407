// Stream plumbing shared by every reader of a stream window: measuring the
// window, reading or writing an exact count, and putting the stream back
// where it was.
//
// A window is what an operation offered data inside a stream covers: from the
// stream's current position, a requested length cut to what the stream still
// holds (kToEnd: up to the end).
#pragma once

#include <cstdint>

#include "io/stream.h"

namespace miroha {

struct StreamWindow {
  uint64_t start = 0;  // the stream's position: the first byte of the window
  uint64_t streamSize = 0;
  uint64_t length = 0;  // the requested length, cut to streamSize - start
};

enum class WindowResult {
  ok,
  queryFailed,  // the stream did not report its size or position
  beyondEnd,    // the position lies beyond the stream's end
};

// Measures the window of `stream` for `length` bytes from its position. The
// stream does not move.
WindowResult measureWindow(Stream* stream, uint64_t length, StreamWindow* window);

// True when exactly `count` bytes moved (a count of 0 moves nothing and
// succeeds).
bool readExactly(Stream* stream, void* destination, uint32_t count);
bool writeExactly(Stream* stream, const void* source, uint32_t count);

// Seeks to an absolute position.
inline bool seekTo(Stream* stream, uint64_t position) {
  return stream->seek(static_cast<int64_t>(position), seekBegin);
}

// Puts a stream back to a saved position on every path out of a scope. A
// caller that must know whether that worked calls restore() itself; the
// destructor restores otherwise and ignores the outcome.
class PositionGuard {
 public:
  PositionGuard(Stream* stream, uint64_t position) : stream_(stream), position_(position) {}
  ~PositionGuard() { restore(); }
  PositionGuard(const PositionGuard&) = delete;
  PositionGuard& operator=(const PositionGuard&) = delete;

  // Seeks back once; later calls (and the destructor) do nothing and repeat
  // the first answer.
  bool restore() {
    if (!done_) {
      done_ = true;
      restored_ = stream_ == nullptr || seekTo(stream_, position_);
    }
    return restored_;
  }
  // Leaves the stream where it is: the caller takes over putting it back.
  void dismiss() { done_ = true; }

 private:
  Stream* stream_;
  uint64_t position_;
  bool done_ = false;
  bool restored_ = false;
};

}  // namespace miroha
