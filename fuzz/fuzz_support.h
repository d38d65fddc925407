// Shared pieces of the fuzz targets.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/reporting.h"
#include "io/memory_stream.h"

namespace miroha::fuzz {

struct StatusOwner {
  StatusContext* status = createStatusContext(0);
  ~StatusOwner() { destroyStatusContext(status); }
};

// The stream position must be where it was after any decoder attempt.
inline void requirePosition(Stream* stream, uint64_t expected) {
  uint64_t position = ~uint64_t{0};
  if (!stream->tell(&position) || position != expected) std::abort();
}

}  // namespace miroha::fuzz
