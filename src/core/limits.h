// The bounds every layer checks sizes and counts against.
#pragma once

#include <cstdint>

namespace miroha {

// The largest value a 32-bit field can hold: a file format's size or count,
// or one of the job's own 32-bit lengths.
constexpr uint32_t kMaxU32 = 0xFFFFFFFFu;

}  // namespace miroha
