// Telling a failure that comes from the data (a damaged or hostile file) from
// one that comes from the machine (the heap or the file system refused): only
// the first kind lets a conversion fall back to copying an entry's bytes, so
// that an injected or real fault never turns into a copy of half an entry.
#pragma once

#include <cstdint>

namespace miroha {

// The machine's failures on this thread so far.
struct EnvironmentFaults {
  uint64_t heap = 0;
  uint64_t io = 0;
};

EnvironmentFaults environmentFaults();

// True when the heap or the file system failed on this thread since `before`.
bool environmentFailedSince(const EnvironmentFaults& before);

}  // namespace miroha
