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

// Expands an LZSS block piece by piece, for output that need not be held
// whole (an archive's index, read record by record): the pieces put together
// are exactly what lzssDecode gives for the same input and their total size.
// The window is the caller's (kLzssWindowSize bytes); it is cleared here.
constexpr uint32_t kLzssWindowSize = 4096;
class LzssPieceDecoder {
 public:
  LzssPieceDecoder(const uint8_t* input, uint32_t inputSize, uint8_t* window);
  // Writes the next bytes, at most `capacity`, to `out` and returns how many:
  // fewer only where the input ends. A reference cut by `capacity` goes on
  // in the next piece.
  uint32_t next(uint8_t* out, uint32_t capacity);
  // The input bytes used so far, flag bytes and whole references included.
  uint32_t consumed() const { return in_; }

 private:
  const uint8_t* input_;
  uint32_t inputSize_;
  uint8_t* window_;
  uint32_t in_ = 0;
  uint32_t write_;
  uint32_t flags_ = 0;
  uint32_t pending_ = 0;     // the pending flag bit as a mask; 0 means none
  uint32_t copyFrom_ = 0;    // window position of a reference cut by a piece
  uint32_t copyLeft_ = 0;    // its bytes still to come
};

// Undoes (and, being its own inverse, applies) the index scrambling: byte i is
// XORed with (key & 0xFF) & (i & 0xFF). Copies first when destination and source
// differ. Returns `length`, or 0 when a pointer is null.
uint32_t descrambleBlock(uint8_t* destination, const uint8_t* source, uint32_t length,
                         uint32_t key);

}  // namespace miroha
