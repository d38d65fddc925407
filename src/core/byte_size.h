// Sizes in bytes as people read them, for log lines and progress.
#pragma once

#include <cstdint>
#include <string>

namespace miroha {

// "980 B", "1.1 kB", "4.0 GB": powers of 1000, one decimal from a kilobyte on.
std::string shownByteSize(uint64_t bytes);

}  // namespace miroha
