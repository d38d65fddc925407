#include "formats/lzss/lzss.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "core/memory.h"
#include "formats/lzss/lzss_format.h"
#include "platform/memory_pages.h"

namespace miroha {
namespace {

using namespace lzss_format;

// The most one group can use, and the most it can produce: eight references
// of the longest length.
constexpr uint32_t kGroupMaxInput = kGroupMaxBytes;
constexpr uint32_t kGroupMaxOutput = kMaxMatch * kItemsPerGroup;
// The fast loop copies references in whole blocks of 8 or 16 bytes and so
// writes up to this many bytes past the end of a reference. The bytes past
// the end are rewritten by the items that follow; the loop stops early enough
// for that to be certain (see lzssDecode), so the caller never sees them.
constexpr uint32_t kOverrun = 32;
// Input from which the rest of the block surely yields kOverrun more bytes,
// or fills the output: nine bytes (a flag and eight literals) give at least
// eight, and one group more allows for a reference cut off at the end.
constexpr uint32_t kOverrunCover = (kOverrun / 8 + 1) * 9;

// Where a reference reads from, as a distance back from the byte being
// written. The window always holds the last 4096 bytes written, the byte
// written n bytes ago at position (w - n) mod 4096, so a reference to window
// position p reads the byte written d = (w - p) mod 4096 bytes ago, where a
// result of 0 stands for 4096 (the byte about to be overwritten). The distance
// stays the same for every byte of the copy, because w and p advance together.
inline uint32_t referenceDistance(uint32_t produced, uint32_t position) {
  const uint32_t write = (kFirstWritePosition + produced) & kWindowMask;
  const uint32_t distance = (write - position) & kWindowMask;
  return distance == 0 ? kWindowSize : distance;
}

// For a copy whose source lies 1 to 7 bytes back: the mask keeping the first
// `distance` bytes of a little-endian word, the factor that repeats them
// across the word, and the largest whole number of periods within 8 bytes.
constexpr uint64_t kPeriodMask[8] = {0,          0xFF,         0xFFFF,         0xFFFFFF,
                                     0xFFFFFFFF, 0xFFFFFFFFFF, 0xFFFFFFFFFFFF, 0xFFFFFFFFFFFFFF};
constexpr uint64_t kPeriodRepeat[8] = {0,
                                       0x0101010101010101,
                                       0x0001000100010001,
                                       0x0001000001000001,
                                       0x0000000100000001,
                                       0x0000010000000001,
                                       0x0001000000000001,
                                       0x0100000000000001};
constexpr uint32_t kPeriodStep[8] = {8, 8, 8, 6, 8, 5, 6, 7};
static_assert(std::endian::native == std::endian::little, "the period words are little-endian");

// Outputs from this size on get their pages before decoding (see
// platform::prepareForWriting): the block copies read a few bytes past what
// they have written.
constexpr uint32_t kPreparedOutput = 64 * 1024;

// Copies a reference of `length` bytes exactly, touching nothing after it:
// for the end of the block, and for references that reach back before the
// output's start. The output holds everything written since the start, so it
// serves as the window; what lies before its start is the window's initial
// zero content, read from `zeros`.
void copyReferenceExactly(uint8_t* out, uint32_t produced, uint32_t distance, uint32_t length,
                          const uint8_t* zeros) {
  uint8_t* destination = out + produced;
  if (distance > produced) {
    // The first bytes come from window positions not yet written.
    const uint32_t fromZeros = distance - produced < length ? distance - produced : length;
    std::memcpy(destination, zeros, fromZeros);
    destination += fromZeros;
    length -= fromZeros;
  }
  // Byte by byte: a copy that overlaps the bytes it writes repeats them.
  const uint8_t* source = destination - distance;
  for (uint32_t i = 0; i < length; ++i) destination[i] = source[i];
}

// Copies a reference of up to 18 bytes whose source lies inside the output,
// writing up to kOverrun bytes past its end. Each block read holds only bytes
// already final within the copy: a byte repeats the one `distance` before it.
inline void copyReferenceInBlocks(uint8_t* destination, uint32_t distance) {
  const uint8_t* source = destination - distance;
  if (distance >= 16) {
    std::memcpy(destination, source, 16);
    std::memcpy(destination + 16, source + 16, 16);
  } else if (distance >= 8) {
    std::memcpy(destination, source, 8);
    std::memcpy(destination + 8, source + 8, 8);
    std::memcpy(destination + 16, source + 16, 8);
  } else {
    // A short period (flat areas of pictures): spread it over a word once and
    // store that in steps of whole periods, rather than byte by byte with each
    // byte waiting for the store of the one a period before it. The word is
    // read whole; the bytes past the period (not yet written) are masked off.
    uint64_t word;
    std::memcpy(&word, source, 8);
    const uint64_t pattern = (word & kPeriodMask[distance]) * kPeriodRepeat[distance];
    const uint32_t step = kPeriodStep[distance];
    std::memcpy(destination, &pattern, 8);
    std::memcpy(destination + step, &pattern, 8);
    std::memcpy(destination + 2 * step, &pattern, 8);
  }
}

}  // namespace

uint32_t lzssDecode(uint8_t* output, uint32_t outputSize, const uint8_t* input, uint32_t inputSize,
                    uint32_t* consumed, bool* allocFailed) {
  if (consumed != nullptr) *consumed = 0;
  if (allocFailed != nullptr) *allocFailed = false;
  if (output == nullptr || input == nullptr) return 0;

  // The window's zero content, read by references to positions not yet
  // written; the rest of the window is the output itself.
  MemPtr<uint8_t> window = memAllocPtr(kWindowSize);
  if (window == nullptr) {
    if (allocFailed != nullptr) *allocFailed = true;
    return 0;
  }
  std::memset(window.get(), 0, kWindowSize);
  const uint8_t* zeros = window.get();
  if (outputSize >= kPreparedOutput) platform::prepareForWriting(output, outputSize);

  uint32_t in = 0;
  uint32_t produced = 0;

  // Whole groups without bounds checks, while a group can neither run out of
  // input nor write (overrun included) past the output. The input left after
  // the group then yields at least kOverrun more bytes or fills the output,
  // so every byte a block copy wrote past its reference is rewritten.
  while (inputSize - in >= kGroupMaxInput + kOverrunCover &&
         outputSize - produced >= kGroupMaxOutput + kOverrun) {
    const uint32_t flags = input[in++];
    if (flags == 0xFF) {
      std::memcpy(output + produced, input + in, kItemsPerGroup);
      in += kItemsPerGroup;
      produced += kItemsPerGroup;
      continue;
    }
    for (uint32_t bit = 0; bit < kItemsPerGroup; ++bit) {
      if ((flags >> bit) & 1) {
        output[produced++] = input[in++];
        continue;
      }
      const uint32_t b0 = input[in];
      const uint32_t b1 = input[in + 1];
      in += 2;
      const uint32_t position = b0 | ((b1 & 0xF0) << 4);
      const uint32_t length = (b1 & 0x0F) + kMinMatch;
      const uint32_t distance = referenceDistance(produced, position);
      if (distance <= produced) {
        copyReferenceInBlocks(output + produced, distance);
      } else {
        copyReferenceExactly(output, produced, distance, length, zeros);
      }
      produced += length;
    }
  }

  // The rest item by item, with every stop test.
  uint32_t flags = 0;
  uint32_t pending = 0;  // the pending flag bit as a mask; 0 means none
  while (produced < outputSize) {
    if (pending == 0) {
      if (in == inputSize) break;
      flags = input[in++];
      pending = 1;
    }
    if (flags & pending) {
      if (in == inputSize) break;
      output[produced++] = input[in++];
    } else {
      if (inputSize - in < 2) break;
      const uint32_t b0 = input[in];
      const uint32_t b1 = input[in + 1];
      in += 2;
      const uint32_t position = b0 | ((b1 & 0xF0) << 4);
      uint32_t length = (b1 & 0x0F) + kMinMatch;
      if (length > outputSize - produced) length = outputSize - produced;
      copyReferenceExactly(output, produced, referenceDistance(produced, position), length, zeros);
      produced += length;
    }
    pending = (pending << 1) & 0xFF;
  }

  if (consumed != nullptr) *consumed = in;
  return produced;
}

uint32_t lzssMeasure(uint32_t outputSize, const uint8_t* input, uint32_t inputSize,
                     uint32_t* consumed) {
  if (consumed != nullptr) *consumed = 0;
  if (input == nullptr || outputSize == 0) return 0;
  uint32_t in = 0;
  uint32_t produced = 0;
  uint32_t flags = 0;
  uint32_t pending = 0;
  while (produced < outputSize) {
    if (pending == 0) {
      if (in == inputSize) break;
      flags = input[in++];
      pending = 1;
    }
    if (flags & pending) {
      if (in == inputSize) break;
      ++in;
      ++produced;
    } else {
      if (inputSize - in < 2) break;
      const uint32_t length = (input[in + 1] & 0x0F) + kMinMatch;
      in += 2;
      const uint32_t left = outputSize - produced;
      produced += length < left ? length : left;
    }
    pending = (pending << 1) & 0xFF;
  }
  if (consumed != nullptr) *consumed = in;
  return produced;
}

static_assert(kLzssWindowSize == kWindowSize);

LzssPieceDecoder::LzssPieceDecoder(const uint8_t* input, uint32_t inputSize, uint8_t* buffer,
                                   uint32_t capacity)
    : input_(input),
      inputSize_(input != nullptr ? inputSize : 0),
      buffer_(buffer),
      capacity_(capacity) {
  std::memset(buffer_, 0, kWindowSize);
}

const uint8_t* LzssPieceDecoder::next(uint32_t wanted, uint32_t* got) {
  if (wanted > capacity_) wanted = capacity_;
  // The window before the new piece: the last bytes expanded, which end
  // where the piece before ended.
  if (last_ != 0) std::memmove(buffer_, buffer_ + last_, kWindowSize);
  uint8_t* out = buffer_ + kWindowSize;
  uint32_t produced = 0;
  // Item by item, as the tail of lzssDecode goes. A reference reads
  // `distance` bytes back, always within the window before the piece.
  while (produced < wanted) {
    if (copyLeft_ != 0) {
      const uint32_t length = std::min(copyLeft_, wanted - produced);
      uint8_t* destination = out + produced;
      const uint8_t* source = destination - copyDistance_;
      // Byte by byte where the copy overlaps what it writes: it repeats it.
      if (copyDistance_ >= length) {
        std::memcpy(destination, source, length);
      } else {
        for (uint32_t i = 0; i < length; ++i) destination[i] = source[i];
      }
      produced += length;
      copyLeft_ -= length;
      continue;
    }
    if (pending_ == 0) {
      if (in_ == inputSize_) break;
      flags_ = input_[in_++];
      pending_ = 1;
    }
    if (flags_ & pending_) {
      if (in_ == inputSize_) break;
      out[produced++] = input_[in_++];
    } else {
      if (inputSize_ - in_ < 2) break;
      const uint32_t b0 = input_[in_];
      const uint32_t b1 = input_[in_ + 1];
      in_ += 2;
      copyDistance_ = referenceDistance(produced_ + produced, b0 | ((b1 & 0xF0) << 4));
      copyLeft_ = (b1 & 0x0F) + kMinMatch;
    }
    pending_ = (pending_ << 1) & 0xFF;
  }
  produced_ += produced;
  last_ = produced;
  *got = produced;
  return out;
}

uint32_t descrambleBlock(uint8_t* destination, const uint8_t* source, uint32_t length,
                         uint32_t key) {
  if (destination == nullptr || source == nullptr) return 0;
  if (destination != source) std::memmove(destination, source, length);
  const uint8_t k = static_cast<uint8_t>(key & 0xFF);
  // A key without low bits changes nothing; skip the pass over the block.
  if (k == 0) return length;
  for (uint32_t i = 0; i < length; ++i) {
    destination[i] ^= static_cast<uint8_t>(k & (i & 0xFF));
  }
  return length;
}

}  // namespace miroha
