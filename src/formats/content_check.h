// The frame of the content tests (PNG, Ogg, RIFF-WAVE): a walk over the
// structure of a stream window, reading headers and seeking over bodies, and
// a stream put back where it was whatever the walk found.
#pragma once

#include <cstdint>
#include <cstring>

#include "io/stream.h"
#include "io/stream_window.h"

namespace miroha {

// Outcome of one format walk: the window holds the format, holds something
// else, or the stream failed under it.
enum class ContentWalk { accepted, rejected, streamFault };

// Reads and forward seeks that must move exactly as asked; anything less is a
// fault of the stream.
struct ContentReader {
  Stream* stream;
  bool read(void* destination, uint32_t count) { return readExactly(stream, destination, count); }
  bool skip(uint64_t count) { return stream->seek(static_cast<int64_t>(count), seekCurrent); }
};

inline bool sameTag(const uint8_t* bytes, const char (&tag)[5]) {
  return std::memcmp(bytes, tag, 4) == 0;
}

// Measures the window, walks it with `walk` and puts the stream back. True
// when the walk accepted it; `errorFlag` (optional) tells a fault of the
// stream, a failed seek back included (which leaves the decision standing).
bool runContentWalk(Stream* stream, uint64_t length, bool* errorFlag,
                    ContentWalk (*walk)(ContentReader, uint64_t));

}  // namespace miroha
