// LZSS writers for fixtures and benchmarks. Both emit the block format that
// lzssDecode reads (4096-byte window of zeros, first write at 4078, flag bytes
// read from bit 0, set bit = literal, clear bit = 12-bit window position and a
// length of 3 to 18), and both blocks expand to exactly their input.
#pragma once

#include <cstdint>
#include <vector>

namespace miroha::testing {

// Literal groups only: a flag byte 0xFF before every eight bytes. The block is
// data.size() + ceil(data.size() / 8) bytes long.
std::vector<uint8_t> lzssPackLiterals(const std::vector<uint8_t>& data);

// A real compressor: at every position the longest match (up to 18 bytes) in
// the last 4096 bytes, or in the window's initial zeros, is taken when it is 3
// bytes or longer; otherwise a literal. Matches may overlap the bytes they
// produce. Hash chains keep it fast enough for megabytes of input.
std::vector<uint8_t> lzssCompress(const std::vector<uint8_t>& data);

// A straightforward decoder of the same format, byte at a time through a
// 4096-byte ring: the oracle for lzssDecode in tests and its peer in the
// benchmark. Returns the bytes produced (at most `outputSize`); `consumed`
// (optional) receives the input bytes used.
uint32_t lzssReferenceDecode(uint8_t* output, uint32_t outputSize, const uint8_t* input,
                             uint32_t inputSize, uint32_t* consumed);

}  // namespace miroha::testing
