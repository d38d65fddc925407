/*
 * Packs bytes into LZSS groups, either as literals only or with matches, and holds a plain decoder
 * for the same format. Both packers send their items through GroupWriter, which places the flag
 * bytes. The compressor keeps no window: it searches the input by distance and converts to a
 * window position only when it writes a reference. That conversion relies on the same window size
 * and first write position the decoder uses.
 */
#include "support/lzss_packer.h"

#include <algorithm>

namespace miroha::testing {
namespace {

constexpr uint32_t kWindowSize = 4096;
constexpr uint32_t kFirstWritePosition = 4078;
constexpr uint32_t kMinMatch = 3;
// The length is stored less 3 in four bits, so 3 + 15 is the longest match.
constexpr uint32_t kMaxMatch = 18;
constexpr uint32_t kHashBits = 14;
// Bounds the search on repetitive data, where one chain could hold thousands of candidates; a
// longer match further back may be missed.
constexpr uint32_t kMaxChain = 128;
constexpr int64_t kNone = -1;

// Collects items into groups of eight behind their flag byte.
class GroupWriter {
 public:
  void literal(uint8_t byte) {
    startItem(true);
    out_.push_back(byte);
  }
  // Splits a 12-bit position over two bytes: position 0xABC with length 5 becomes BC A2. The
  // length must be 3 to 18 to fit its four bits.
  void reference(uint32_t position, uint32_t length) {
    startItem(false);
    out_.push_back(static_cast<uint8_t>(position & 0xFF));
    out_.push_back(static_cast<uint8_t>(((position >> 4) & 0xF0) | (length - kMinMatch)));
  }
  std::vector<uint8_t> finish() { return std::move(out_); }

 private:
  void startItem(bool isLiteral) {
    if (items_ == 8) {
      // Kept as an index because a later push_back may move the buffer.
      flagAt_ = out_.size();
      out_.push_back(0);
      items_ = 0;
    }
    if (isLiteral) out_[flagAt_] |= static_cast<uint8_t>(1u << items_);
    ++items_;
  }

  std::vector<uint8_t> out_;
  size_t flagAt_ = 0;
  // Starts as if a group were full, so the first item opens one and empty input yields no bytes.
  uint32_t items_ = 8;
};

uint32_t hash3(const uint8_t* p) {
  const uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                     (static_cast<uint32_t>(p[2]) << 16);
  // Keeps the top 14 bits as the table index. Different triples can collide, which costs only time
  // because matchLength compares the real bytes.
  return (v * 2654435761u) >> (32 - kHashBits);
}

}  // namespace

std::vector<uint8_t> lzssPackLiterals(const std::vector<uint8_t>& data) {
  GroupWriter writer;
  for (uint8_t byte : data) writer.literal(byte);
  return writer.finish();
}

std::vector<uint8_t> lzssCompress(const std::vector<uint8_t>& data) {
  const size_t n = data.size();
  GroupWriter writer;
  std::vector<int64_t> head(size_t{1} << kHashBits, kNone);
  std::vector<int64_t> previous(n, kNone);
  size_t insertedUpTo = 0;

  // A reference reads the byte written `distance` bytes before the one it
  // writes; before the start of the data that is the window's initial zero.
  auto matchLength = [&](size_t at, size_t distance, size_t limit) {
    size_t length = 0;
    while (length < limit) {
      // The source may run past `at` when the distance is shorter than the match. That is valid,
      // since the decoder has written those bytes by then: distance 1 repeats one byte.
      const int64_t source = static_cast<int64_t>(at + length) - static_cast<int64_t>(distance);
      const uint8_t byte = source < 0 ? 0 : data[static_cast<size_t>(source)];
      if (byte != data[at + length]) break;
      ++length;
    }
    return length;
  };

  size_t at = 0;
  while (at < n) {
    const size_t limit = std::min<size_t>(kMaxMatch, n - at);
    size_t bestLength = 0;
    size_t bestDistance = 0;
    if (limit >= kMinMatch) {
      // Never-written window positions hold zeros: reach past the start.
      if (at + kMaxMatch <= kWindowSize && data[at] == 0) {
        // Up to 18 source bytes then lie before the data, at window positions 4060 to 4077, which
        // the output has not reached yet.
        bestDistance = at + kMaxMatch;
        bestLength = matchLength(at, bestDistance, limit);
      }
      uint32_t chain = 0;
      // Walks from the newest candidate to older ones, so on equal length the nearest wins.
      for (int64_t candidate = head[hash3(&data[at])];
           candidate != kNone && chain < kMaxChain && bestLength < limit;
           candidate = previous[static_cast<size_t>(candidate)], ++chain) {
        const size_t distance = at - static_cast<size_t>(candidate);
        // Older candidates are only further away, so the walk can end here.
        if (distance > kWindowSize) break;
        const size_t length = matchLength(at, distance, limit);
        if (length > bestLength) {
          bestLength = length;
          bestDistance = distance;
        }
      }
    }

    const size_t step = bestLength >= kMinMatch ? bestLength : 1;
    if (bestLength >= kMinMatch) {
      // Input byte i lands at (4078 + i) % 4096. At 100 with distance 10 the source is byte 90, so
      // the position is 4168 % 4096 = 72.
      const uint32_t position =
          static_cast<uint32_t>((kFirstWritePosition + at - bestDistance) % kWindowSize);
      writer.reference(position, static_cast<uint32_t>(bestLength));
    } else {
      writer.literal(data[at]);
    }
    at += step;
    // Enters the positions inside a match too, so later matches can start there. Doing it after
    // the search keeps a position from finding itself, and the last two bytes are left out because
    // the hash needs three.
    for (; insertedUpTo < at && insertedUpTo + kMinMatch <= n; ++insertedUpTo) {
      const uint32_t h = hash3(&data[insertedUpTo]);
      previous[insertedUpTo] = head[h];
      head[h] = static_cast<int64_t>(insertedUpTo);
    }
  }
  return writer.finish();
}

uint32_t lzssReferenceDecode(uint8_t* output, uint32_t outputSize, const uint8_t* input,
                             uint32_t inputSize, uint32_t* consumed) {
  uint8_t window[kWindowSize] = {};
  uint32_t w = kFirstWritePosition;
  uint32_t in = 0;
  uint32_t out = 0;
  uint32_t flags = 0;  // bit 8 and up count the flag bits still pending
  while (out < outputSize) {
    flags >>= 1;
    if ((flags & 0x100) == 0) {
      if (in >= inputSize) break;
      // The upper ones act as a counter: the eighth shift after loading clears bit 8, and the next
      // flag byte is read.
      flags = input[in++] | 0xFF00;
    }
    if (flags & 1) {
      if (in >= inputSize) break;
      const uint8_t c = input[in++];
      window[w] = c;
      w = (w + 1) % kWindowSize;
      output[out++] = c;
    } else {
      // A lone leftover byte is not taken, so it does not count as consumed.
      if (inputSize - in < 2) break;
      const uint32_t b0 = input[in++];
      const uint32_t b1 = input[in++];
      uint32_t position = b0 | ((b1 & 0xF0) << 4);
      const uint32_t length = (b1 & 0x0F) + kMinMatch;
      // Stops in mid-reference when the output is full. Each byte is stored before the next is
      // read, which makes overlapping references work.
      for (uint32_t k = 0; k < length && out < outputSize; ++k) {
        const uint8_t c = window[position % kWindowSize];
        window[w] = c;
        w = (w + 1) % kWindowSize;
        output[out++] = c;
        ++position;
      }
    }
  }
  if (consumed != nullptr) *consumed = in;
  return out;
}

}  // namespace miroha::testing
