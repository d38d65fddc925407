// Where the benchmarks keep their files.
#pragma once

#include <cstdlib>
#include <string>

#include "support/temp_dir.h"

namespace miroha::bench {

// MIROHA_BENCH_DIR when it is set, else /dev/shm when it can be written (so
// that the figures measure the work rather than the disk), else /tmp.
inline std::string benchDirectory() {
  const char* chosen = std::getenv("MIROHA_BENCH_DIR");
  return chosen != nullptr ? chosen : testing::memoryBackedDirectory();
}

}  // namespace miroha::bench
