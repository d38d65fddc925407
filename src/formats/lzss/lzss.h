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
// The caller's buffer holds the window (the last kLzssWindowSize bytes
// expanded, zeros at first) followed by room for a piece of `capacity`.
constexpr uint32_t kLzssWindowSize = 4096;
class LzssPieceDecoder {
 public:
  LzssPieceDecoder(const uint8_t* input, uint32_t inputSize, uint8_t* buffer, uint32_t capacity);
  // Expands the next bytes, at most `wanted` (no more than the capacity),
  // and returns where they lie (valid until the next call); `*got` is how
  // many: fewer only where the input ends. A reference cut by the end of a
  // piece goes on in the next.
  const uint8_t* next(uint32_t wanted, uint32_t* got);
  // The input bytes used so far, flag bytes and whole references included.
  uint32_t consumed() const { return in_; }

 private:
  const uint8_t* input_;
  uint32_t inputSize_;
  uint8_t* buffer_;
  uint32_t capacity_;
  uint32_t in_ = 0;
  uint32_t produced_ = 0;  // bytes expanded before this piece
  uint32_t last_ = 0;      // the size of the piece before
  uint32_t flags_ = 0;
  uint32_t pending_ = 0;       // the pending flag bit as a mask; 0 means none
  uint32_t copyDistance_ = 0;  // how far back a reference cut by a piece reads
  uint32_t copyLeft_ = 0;      // its bytes still to come
};

// Undoes (and, being its own inverse, applies) the index scrambling: byte i is
// XORed with (key & 0xFF) & (i & 0xFF). Copies first when destination and source
// differ. Returns `length`, or 0 when a pointer is null.
uint32_t descrambleBlock(uint8_t* destination, const uint8_t* source, uint32_t length,
                         uint32_t key);

}  // namespace miroha
