#include "formats/lzss/lzss_compressor.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "formats/lzss/lzss_format.h"

namespace miroha {
namespace {

using namespace lzss_format;

constexpr uint32_t kNone = 0xFFFFFFFF;

// Positions count through the window's initial zeros and then the input: the
// zeros are positions 0 to 4095 and input byte i is position 4096 + i. A
// reference written at position p with distance d (1 to 4096) copies the
// bytes from p - d on, which is exactly what the decoder reads at window
// position (p - d - 18) mod 4096: the byte written d bytes earlier, or a zero
// of the initial window where nothing was written yet. A distance of 4096
// names the window position about to be overwritten, which still holds the
// byte written 4096 bytes before.
constexpr uint32_t kInputStart = kWindowSize;
// The largest input whose positions, and the few bytes read past them, fit
// in 32 bits.
constexpr uint32_t kLargestInput = 0xFFFFFFFFu - 4 * kWindowSize;

// Search structures keep one slot per position for twice the window, so that
// a position stays addressable for as long as it can be a match source.
constexpr uint32_t kRingSize = 2 * kWindowSize;
constexpr uint32_t kRingMask = kRingSize - 1;

// Costs of the optimal parse in bits: a literal is its byte and its flag bit,
// a reference its two bytes and its flag bit. A parse of least cost in these
// units is also a block of fewest bytes: the real size in bits is the cost
// rounded up to whole flag bytes (less than 8 bits more), and a multiple of 8.
constexpr uint32_t kLiteralCost = 9;
constexpr uint32_t kReferenceCost = 17;
// Costs of the positions ahead of the one being decided, by position modulo
// this ring (more than the longest match).
constexpr uint32_t kCostRing = 32;

// Matches are compared eight bytes at a time, which may read up to seven
// bytes past the longest match: positions with fewer bytes left are compared
// byte by byte.
constexpr uint32_t kReadAhead = kMaxMatch + 7;
static_assert(std::endian::native == std::endian::little, "the common length counts from byte 0");

// The fast mode's search: chains of 3-byte hashes, at most this many
// candidates per position.
constexpr uint32_t kHashBits = 15;
constexpr uint32_t kFastChainLimit = 24;

struct Match {
  uint32_t length = 0;
  uint32_t distance = 0;
};

// The input with the window's zeros before it, read by position. Positions
// below 2 * 4096 are read from a copy of the zeros and the input's first
// bytes, so that a comparison involving the zeros never needs to know where
// the two parts meet: a match source below 4096 only ever serves a position
// below 8192, and both are then read from the copy.
class Positions {
 public:
  void init(const uint8_t* input, uint32_t size) {
    input_ = input;
    end_ = kInputStart + size;
    std::memset(head_, 0, sizeof(head_));
    const uint32_t copied = std::min<uint32_t>(size, sizeof(head_) - kInputStart);
    if (copied != 0) std::memcpy(head_ + kInputStart, input, copied);
  }

  // Bytes from `position` on; at least kReadAhead of them are readable when
  // the position lies that far before the end.
  const uint8_t* at(uint32_t position) const {
    return position < 2 * kWindowSize ? head_ + position : input_ + (position - kInputStart);
  }
  uint32_t end() const { return end_; }

 private:
  const uint8_t* input_;
  uint32_t end_;
  uint8_t head_[2 * kWindowSize + kReadAhead];
};

// How many bytes from `from` up to `limit` the two strings share.
uint32_t commonLength(const uint8_t* a, const uint8_t* b, uint32_t from, uint32_t limit) {
  while (from < limit && a[from] == b[from]) ++from;
  return from;
}

// The same for strings with kReadAhead bytes readable and a limit of at
// most kMaxMatch.
uint32_t commonLengthByWords(const uint8_t* a, const uint8_t* b, uint32_t from, uint32_t limit) {
  for (; from < limit; from += 8) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a + from, 8);
    std::memcpy(&y, b + from, 8);
    if (x != y) return std::min(limit, from + static_cast<uint32_t>(std::countr_zero(x ^ y)) / 8);
  }
  return limit;
}

// Exact longest matches from binary search trees of the window's strings:
// one tree per first two bytes, each a search tree of the next 16 bytes,
// with newer positions nearer the root. Every position is inserted at the
// root; the search for its place passes the strings sorting just below and
// just above it, one of which shares the longest prefix with it, and splits
// the old tree into its two subtrees. An older string equal to the new one
// in all 18 bytes is replaced by it. A subtree whose root has left the
// window holds only older positions and is cut off.
class MatchTree {
 public:
  void reset() {
    std::memset(roots_, 0xFF, sizeof(roots_));
    std::memset(children_, 0xFF, sizeof(children_));
  }

  // The longest match for `position` among the tree's positions, without
  // inserting it: for the last positions of the input, too close to its end
  // to be inserted (every position after them is matched this way too).
  Match find(const Positions& positions, uint32_t position, uint32_t limit) const {
    Match best;
    if (limit < kMinMatch) return best;
    const uint8_t* key = positions.at(position);
    uint32_t candidate = roots_[key[0] | (key[1] << 8)];
    uint32_t smallerLength = 2;
    uint32_t largerLength = 2;
    while (candidate != kNone && position - candidate <= kWindowSize) {
      const uint8_t* other = positions.at(candidate);
      const uint32_t length =
          commonLength(other, key, std::min(smallerLength, largerLength), limit);
      if (length > best.length) best = {length, position - candidate};
      if (length == limit) break;
      const uint32_t* pair = &children_[2 * (candidate & kRingMask)];
      if (other[length] < key[length]) {
        candidate = pair[1];
        smallerLength = length;
      } else {
        candidate = pair[0];
        largerLength = length;
      }
    }
    return best;
  }

  // Inserts `position`, which needs kReadAhead bytes before the end, and
  // returns its longest match in the window (length 2 or less: none).
  Match insert(const Positions& positions, uint32_t position) {
    const uint8_t* key = positions.at(position);
    uint32_t& root = roots_[key[0] | (key[1] << 8)];
    uint32_t candidate = root;
    root = position;
    // Where the next string smaller (larger) than the key is attached, and
    // how many bytes all strings on that side share with the key.
    uint32_t* smaller = &children_[2 * (position & kRingMask)];
    uint32_t* larger = smaller + 1;
    uint32_t smallerLength = 2;
    uint32_t largerLength = 2;
    Match best;
    while (candidate != kNone && position - candidate <= kWindowSize) {
      uint32_t* pair = &children_[2 * (candidate & kRingMask)];
      const uint8_t* other = positions.at(candidate);
      // Both neighbours share this much, so every string between them does.
      const uint32_t length =
          commonLengthByWords(other, key, std::min(smallerLength, largerLength), kMaxMatch);
      if (length > best.length) best = {length, position - candidate};
      if (length == kMaxMatch) {
        *smaller = pair[0];
        *larger = pair[1];
        return best;
      }
      if (other[length] < key[length]) {
        *smaller = candidate;
        smaller = pair + 1;
        candidate = *smaller;
        smallerLength = length;
      } else {
        *larger = candidate;
        larger = pair;
        candidate = *larger;
        largerLength = length;
      }
    }
    *smaller = kNone;
    *larger = kNone;
    return best;
  }

 private:
  uint32_t roots_[1 << 16];
  uint32_t children_[2 * kRingSize];  // smaller, larger
};

// Hash chains for the fast mode: every position with three bytes left, most
// recent first within each chain.
class MatchChains {
 public:
  void reset() { std::memset(heads_, 0xFF, sizeof(heads_)); }

  void insert(const Positions& positions, uint32_t position) {
    uint32_t& head = heads_[hash(positions.at(position))];
    previous_[position & kRingMask] = head;
    head = position;
  }

  // The longest match among the first candidates of the position's chain.
  Match search(const Positions& positions, uint32_t position, uint32_t limit) const {
    Match best;
    const uint8_t* key = positions.at(position);
    const bool byWords = positions.end() - position >= kReadAhead;
    uint32_t candidate = heads_[hash(key)];
    for (uint32_t tries = 0; candidate != kNone && tries < kFastChainLimit; ++tries) {
      const uint32_t distance = position - candidate;
      if (distance > kWindowSize) break;
      const uint8_t* other = positions.at(candidate);
      // Only a longer match is of use: test the byte that would make it so.
      if (other[best.length] == key[best.length]) {
        const uint32_t length = byWords ? commonLengthByWords(other, key, 0, limit)
                                        : commonLength(other, key, 0, limit);
        if (length > best.length) {
          best = {length, distance};
          if (length == limit) break;
        }
      }
      candidate = previous_[candidate & kRingMask];
    }
    return best;
  }

 private:
  static uint32_t hash(const uint8_t* p) {
    const uint32_t value = p[0] | (p[1] << 8) | (p[2] << 16);
    return (value * 2654435761u) >> (32 - kHashBits);
  }

  uint32_t heads_[1 << kHashBits];
  uint32_t previous_[kRingSize];
};

// Collects items into groups behind their flag bytes, in a block that grows
// through the memory functions.
class BlockWriter {
 public:
  bool start(uint32_t inputSize) {
    bound_ = lzssCompressBound(inputSize);
    // Most data compresses: start at half the input and grow on demand.
    const uint64_t initial = std::min<uint64_t>(bound_, inputSize / 2 + 64);
    block_.reset(static_cast<uint8_t*>(memAlloc(static_cast<size_t>(initial))));
    capacity_ = block_ ? initial : 0;
    return block_ != nullptr;
  }

  bool literal(uint8_t byte) {
    if (!startItem()) return false;
    block_.get()[flagAt_] |= static_cast<uint8_t>(1u << items_);
    block_.get()[size_++] = byte;
    ++items_;
    return true;
  }

  // A reference written at `position` reading from `distance` bytes back.
  bool reference(uint32_t position, uint32_t distance, uint32_t length) {
    if (!startItem()) return false;
    const uint32_t window = (position - kInputStart + kFirstWritePosition - distance) & kWindowMask;
    uint8_t* out = block_.get() + size_;
    out[0] = static_cast<uint8_t>(window & 0xFF);
    out[1] = static_cast<uint8_t>(((window >> 4) & 0xF0) | (length - kMinMatch));
    size_ += 2;
    ++items_;
    return true;
  }

  // Hands the block over, trimmed to its size (or as it is, should trimming
  // fail: the bytes are the same).
  void finish(LzssBlock* out) {
    uint8_t* block = block_.release();
    void* trimmed = memRealloc(block, static_cast<size_t>(size_));
    out->bytes.reset(trimmed != nullptr ? static_cast<uint8_t*>(trimmed) : block);
    out->size = static_cast<uint32_t>(size_);
  }

 private:
  // Opens a new group when the current one is full; a whole group's room is
  // made at its start.
  bool startItem() {
    if (items_ < kItemsPerGroup) return true;
    if (capacity_ - size_ < kGroupMaxBytes && !grow()) return false;
    flagAt_ = size_;
    block_.get()[size_++] = 0;
    items_ = 0;
    return true;
  }

  // Doubles the room, up to the bound. Room for a whole group is made at its
  // start, which near the end may ask for a few bytes beyond the bound.
  bool grow() {
    const uint64_t group = size_ + kGroupMaxBytes;
    const uint64_t capacity = std::max(std::min(bound_, capacity_ * 2), group);
    void* grown = memRealloc(block_.get(), static_cast<size_t>(capacity));
    if (grown == nullptr) return false;
    block_.release();
    block_.reset(static_cast<uint8_t*>(grown));
    capacity_ = capacity;
    return true;
  }

  MemPtr<uint8_t> block_;
  uint64_t capacity_ = 0;
  uint64_t bound_ = 0;
  uint64_t size_ = 0;
  uint64_t flagAt_ = 0;
  uint32_t items_ = kItemsPerGroup;
};

struct OptimalState {
  Positions positions;
  MatchTree tree;
};

// The longest match for one of the last positions, which do not enter the
// tree: from the tree, or from the positions after the last one in it.
Match matchNearEnd(const Positions& positions, const MatchTree& tree, uint32_t position) {
  const uint32_t limit = std::min(positions.end() - position, kMaxMatch);
  Match best = tree.find(positions, position, limit);
  const uint32_t lastInTree = positions.end() - kReadAhead;
  const uint32_t first = position > kWindowSize ? position - kWindowSize : 0;
  const uint8_t* key = positions.at(position);
  for (uint32_t source = std::max(first, lastInTree + 1); source < position; ++source) {
    const uint32_t length = commonLength(positions.at(source), key, 0, limit);
    if (length > best.length) best = {length, position - source};
  }
  return best;
}

bool compressOptimal(const uint8_t* input, uint32_t size, BlockWriter& writer) {
  MemPtr<OptimalState> state = memAllocPtr<OptimalState>(sizeof(OptimalState));
  if (!state) return false;
  state->positions.init(input, size);
  const Positions& positions = state->positions;
  MatchTree& tree = state->tree;
  tree.reset();
  const uint32_t end = positions.end();

  // Per position of a segment: its longest match (0 when under 3 bytes),
  // later the length of the item chosen there (1 for a literal); and the
  // match's distance less one.
  const uint32_t segmentSize = std::min(size, kLzssOptimalSegment);
  MemPtr<uint8_t> lengths = memAllocPtr(segmentSize);
  MemPtr<uint16_t> distances = memAllocPtr<uint16_t>(size_t{segmentSize} * sizeof(uint16_t));
  if (!lengths || !distances) return false;

  // The zeros are sources from the start: insert them first.
  const uint32_t lastInTree = end - kReadAhead;
  for (uint32_t position = 0; position < kInputStart && position <= lastInTree; ++position) {
    tree.insert(positions, position);
  }

  for (uint32_t start = kInputStart; start < end;) {
    const uint32_t stop = start + std::min(end - start, kLzssOptimalSegment);
    for (uint32_t position = start; position < stop; ++position) {
      const Match match = position <= lastInTree ? tree.insert(positions, position)
                                                 : matchNearEnd(positions, tree, position);
      // References do not reach past the segment, which is parsed alone.
      const uint32_t length = std::min(match.length, stop - position);
      lengths.get()[position - start] = static_cast<uint8_t>(length >= kMinMatch ? length : 0);
      distances.get()[position - start] = static_cast<uint16_t>(match.distance - 1);
    }

    // Least cost from each position to the segment's end, from the end back.
    // Among items of equal cost the longest reference wins: fewer items
    // decode faster.
    uint32_t costs[kCostRing];
    costs[stop % kCostRing] = 0;
    for (uint32_t position = stop; position-- > start;) {
      const uint32_t index = position - start;
      uint32_t best = kNone;
      uint32_t choice = 1;
      for (uint32_t length = lengths.get()[index]; length >= kMinMatch; --length) {
        const uint32_t cost = kReferenceCost + costs[(position + length) % kCostRing];
        if (cost < best) {
          best = cost;
          choice = length;
        }
      }
      const uint32_t literal = kLiteralCost + costs[(position + 1) % kCostRing];
      if (literal < best) {
        best = literal;
        choice = 1;
      }
      costs[position % kCostRing] = best;
      lengths.get()[index] = static_cast<uint8_t>(choice);
    }

    for (uint32_t position = start; position < stop;) {
      const uint32_t index = position - start;
      const uint32_t length = lengths.get()[index];
      const bool written = length == 1
                               ? writer.literal(positions.at(position)[0])
                               : writer.reference(position, distances.get()[index] + 1u, length);
      if (!written) return false;
      position += length;
    }
    start = stop;
  }
  return true;
}

struct FastState {
  Positions positions;
  MatchChains chains;
};

bool compressFast(const uint8_t* input, uint32_t size, BlockWriter& writer) {
  MemPtr<FastState> state = memAllocPtr<FastState>(sizeof(FastState));
  if (!state) return false;
  state->positions.init(input, size);
  const Positions& positions = state->positions;
  MatchChains& chains = state->chains;
  chains.reset();
  const uint32_t end = positions.end();
  // Positions with three bytes left go into the chains.
  const uint32_t lastHashed = end - kMinMatch;
  uint32_t inserted = 0;  // every position below this one is in the chains

  // The longest match at `position` after every earlier position went in;
  // then the position itself goes in.
  auto searchAt = [&](uint32_t position) {
    for (; inserted < position && inserted <= lastHashed; ++inserted) {
      chains.insert(positions, inserted);
    }
    Match match;
    const uint32_t limit = std::min(end - position, kMaxMatch);
    if (limit >= kMinMatch) {
      match = chains.search(positions, position, limit);
      chains.insert(positions, position);
      inserted = position + 1;
    }
    return match;
  };

  uint32_t position = kInputStart;
  Match current = searchAt(position);
  while (position < end) {
    if (current.length < kMinMatch) {
      if (!writer.literal(positions.at(position)[0])) return false;
      ++position;
      if (position < end) current = searchAt(position);
      continue;
    }
    // One step of lazy matching: a longer match one byte on is worth a
    // literal first.
    if (current.length < kMaxMatch && position + 1 < end) {
      const Match next = searchAt(position + 1);
      if (next.length > current.length) {
        if (!writer.literal(positions.at(position)[0])) return false;
        ++position;
        current = next;
        continue;
      }
    }
    if (!writer.reference(position, current.distance, current.length)) return false;
    position += current.length;
    if (position < end) current = searchAt(position);
  }
  return true;
}

}  // namespace

uint64_t lzssCompressBound(uint32_t size) {
  return uint64_t{size} + (uint64_t{size} + kItemsPerGroup - 1) / kItemsPerGroup;
}

bool lzssCompress(const uint8_t* input, uint32_t size, LzssMode mode, LzssBlock* out) {
  if (out == nullptr) return false;
  out->bytes.reset();
  out->size = 0;
  if (size != 0 && input == nullptr) return false;
  if (size > kLargestInput) return false;
  BlockWriter writer;
  if (!writer.start(size)) return false;
  if (size != 0) {
    const bool done = mode == LzssMode::optimal ? compressOptimal(input, size, writer)
                                                : compressFast(input, size, writer);
    if (!done) return false;
  }
  writer.finish(out);
  return true;
}

}  // namespace miroha
