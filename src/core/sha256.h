// SHA-256 (FIPS 180-4) of a byte stream fed in pieces: the checksum the
// manifest keeps of an entry's exact bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace miroha {

class Sha256 {
 public:
  Sha256();
  void update(const void* data, size_t size);
  // The digest of everything fed; the object is then spent (feed no more).
  std::array<uint8_t, 32> finish();
  // finish() as 64 lower-case hex digits.
  std::string finishHex();

 private:
  void block(const uint8_t* data);

  std::array<uint32_t, 8> state_;
  std::array<uint8_t, 64> pending_{};
  size_t pendingSize_ = 0;
  uint64_t totalBytes_ = 0;
};

// The hex digest of `size` bytes at `data`.
std::string sha256Hex(const void* data, size_t size);

}  // namespace miroha
