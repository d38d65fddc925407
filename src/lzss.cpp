#include "decoders/lzss.h"

#include <cstddef>
#include <cstring>

#include "core/memory.h"

namespace miroha {
namespace {

constexpr uint32_t kWindowSize = 4096;
constexpr uint32_t kWindowMask = kWindowSize - 1;
constexpr uint32_t kMaxMatch = 18;
constexpr uint32_t kMinMatch = 3;
// The write position starts this far into the window, so that the first
// bytes written leave a full match length of zeros behind them.
constexpr uint32_t kFirstWritePosition = kWindowSize - kMaxMatch;
constexpr uint32_t kItemsPerGroup = 8;
// The most one group can use: a flag byte and eight references; and the most
// it can produce: eight references of the longest length.
constexpr uint32_t kGroupMaxInput = 1 + 2 * kItemsPerGroup;
constexpr uint32_t kGroupMaxOutput = kMaxMatch * kItemsPerGroup;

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

// Copies a reference of `length` bytes to out[produced...], reading `distance`
// bytes back. The output buffer holds everything written since the start, so
// it serves as the window; what lies before its start is the window's initial
// zero content, read from `zeros`.
inline void copyReference(uint8_t* out, uint32_t produced, uint32_t distance, uint32_t length,
                          const uint8_t* zeros) {
  uint8_t* destination = out + produced;
  if (distance > produced) {
    // The first bytes come from window positions never written since the start.
    const uint32_t fromZeros = distance - produced < length ? distance - produced : length;
    std::memcpy(destination, zeros, fromZeros);
    destination += fromZeros;
    length -= fromZeros;
    if (length == 0) return;
  }
  const uint8_t* source = destination - distance;
  if (distance >= length) {
    std::memcpy(destination, source, length);
  } else if (distance == 1) {
    std::memset(destination, source[0], length);
  } else {
    // The copy overlaps the bytes it writes, which repeats them: go byte by byte.
    for (uint32_t i = 0; i < length; ++i) destination[i] = source[i];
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

  uint32_t in = 0;
  uint32_t produced = 0;

  // Whole groups while a group cannot run out of input or output space: no
  // bounds checks inside the group.
  while (inputSize - in >= kGroupMaxInput && outputSize - produced >= kGroupMaxOutput) {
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
      } else {
        const uint32_t b0 = input[in];
        const uint32_t b1 = input[in + 1];
        in += 2;
        const uint32_t position = b0 | ((b1 & 0xF0) << 4);
        const uint32_t length = (b1 & 0x0F) + kMinMatch;
        copyReference(output, produced, referenceDistance(produced, position), length, zeros);
        produced += length;
      }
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
      copyReference(output, produced, referenceDistance(produced, position), length, zeros);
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
