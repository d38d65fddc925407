// LZSS compression into the block format that lzssDecode reads: a 4096-byte
// window that starts as zeros with the first byte written at position 4078,
// groups of up to eight items behind a flag byte read from bit 0, a set bit
// for a literal byte and a clear bit for a reference of two bytes (a 12-bit
// absolute window position and a length of 3 to 18).
#pragma once

#include <cstdint>

#include "core/memory.h"

namespace miroha {

enum class LzssMode {
  // The shortest block there is for the input: every window match is found
  // (the window's initial zeros included) and the parse is chosen by dynamic
  // programming over the whole input. Inputs above kLzssOptimalSegment bytes
  // are parsed optimally in segments of that size, the window running on
  // across them.
  optimal,
  // Hash chains with a short search and one step of lazy matching: several
  // times faster, a few per cent larger.
  fast,
};

// The optimal parse holds 3 bytes of state per input byte for this many bytes
// at most (48 MiB), whatever the input's size.
constexpr uint32_t kLzssOptimalSegment = 16u << 20;

// A compressed block from the memory functions.
struct LzssBlock {
  MemPtr<uint8_t> bytes;  // never null after a successful compression
  uint32_t size = 0;
};

// The largest block lzssCompress can produce for `size` input bytes: every
// byte a literal, and one flag byte for every eight.
uint64_t lzssCompressBound(uint32_t size);

// Compresses the `size` bytes at `input` into a new block in `out` (which is
// emptied first). lzssDecode expands the block to exactly the input, with an
// output size of `size` or any larger one (decoding ends where the block
// ends), using every byte of it: lzssMeasure reports `size` produced and
// out->size consumed. A size of 0 gives an empty block. Memory in use is
// linear in the input (plus a fixed 0.4 MiB), and bounded for the optimal
// mode's state as above. False, with `out` empty, when `input` is null while
// `size` is not 0, when `size` comes within 16 KiB of 4 GiB, or when memory
// runs out (the output block, like every block of the memory functions, is
// limited to 1 GiB).
bool lzssCompress(const uint8_t* input, uint32_t size, LzssMode mode, LzssBlock* out);

}  // namespace miroha
