// LZSS with a 4096-byte window (as the archive index and the GRP pictures use
// it) and the XOR scrambling of archive indexes. Stateless block routines:
// they report through their results and never record messages.
#pragma once

#include <cstdint>

namespace miroha {

// Expands `input` into `output` (at most `outputSize` bytes) and returns the
// number of bytes written. `consumed` (optional) receives the input bytes used,
// flag bytes included. `allocFailed` (optional) is set when the window could
// not be allocated, which is the only failure; a short or damaged input simply
// gives a short result.
uint32_t lzssDecode(uint8_t* output, uint32_t outputSize, const uint8_t* input, uint32_t inputSize,
                    uint32_t* consumed, bool* allocFailed);

// What lzssDecode would produce and consume for the same input and output
// size, without a window and without writing anything.
uint32_t lzssMeasure(uint32_t outputSize, const uint8_t* input, uint32_t inputSize,
                     uint32_t* consumed);

// Undoes (and, being its own inverse, applies) the index scrambling: byte i is
// XORed with (key & 0xFF) & (i & 0xFF). Copies first when destination and source
// differ. Returns `length`, or 0 when a pointer is null.
uint32_t descrambleBlock(uint8_t* destination, const uint8_t* source, uint32_t length,
                         uint32_t key);

}  // namespace miroha
