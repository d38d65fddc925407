// Telling a failure that comes from the data (a damaged or hostile file) from
// one that comes from the machine (the heap or the file system refused): only
// the first kind lets a conversion fall back to copying an entry's bytes, so
// that an injected or real fault never turns into a copy of half an entry.
#pragma once

#include <cstdint>

namespace miroha {

// The machine's failures on this thread so far, and the output's: an output
// file that could not be given a name (every candidate taken) is no fault of
// the entry's data either.
struct EnvironmentFaults {
  uint64_t heap = 0;
  uint64_t io = 0;
  uint64_t output = 0;
};

EnvironmentFaults environmentFaults();

// True when the heap, the file system or the output failed on this thread
// since `before`.
bool environmentFailedSince(const EnvironmentFaults& before);

// Counts an output that found no name for its file.
void noteOutputFailure();

}  // namespace miroha
