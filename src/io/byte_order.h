// Reading and writing the little- and big-endian numbers of file formats at
// any alignment.
#pragma once

#include <cstdint>

#include "core/limits.h"

namespace miroha {

// The bytes 34 12 (hex) give 0x1234. No function here checks a length: the caller must have 2 or 4
// bytes at `p`.
inline uint16_t readLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t readLe32(const uint8_t* p) {
  // Widened to unsigned before shifting, because a top byte of 0x80 or more would not fit an int
  // when shifted by 24.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
// The same 32 bits read as two's complement: four FF bytes give -1.
inline int32_t readLe32s(const uint8_t* p) { return static_cast<int32_t>(readLe32(p)); }
inline uint32_t readBe32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

inline void writeLe16(uint8_t* p, uint16_t value) {
  // The cast keeps only the low 8 bits.
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}
inline void writeLe32(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
}

}  // namespace miroha
