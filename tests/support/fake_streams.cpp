/*
 * Implements an in-memory stream with planned faults. Read, write, tell, seek and size first ask
 * failsNow, which counts the call and compares its number with the plan for that kind. Only then
 * do they look at their arguments or touch the bytes and position.
 */
#include "support/fake_streams.h"

#include <cstring>

namespace miroha::testing {

// -1 means no fault planned; a zero would make the first call of each kind fail.
FakeStream::FakeStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) { failAt_.fill(-1); }

void FakeStream::failCall(StreamCall call, int64_t index, bool andLater) {
  failAt_[this->index(call)] = index;
  failLater_[this->index(call)] = andLater;
}

void FakeStream::limitReads(uint32_t limit) {
  readLimit_ = limit;
  nextChunk_ = 1;
}

void FakeStream::resetCounts() { counts_.fill(0); }

// Counting happens before the decision, so failed calls use up an index too. With index 2 the
// third call fails; with `andLater` the fourth and following do as well.
bool FakeStream::failsNow(StreamCall call) {
  const size_t kind = index(call);
  const int64_t current = static_cast<int64_t>(counts_[kind]++);
  const int64_t planned = failAt_[kind];
  if (planned < 0) return false;
  return failLater_[kind] ? current >= planned : current == planned;
}

bool FakeStream::open(const char*, uint32_t, uint32_t) { return true; }

uint32_t FakeStream::read(void* destination, uint32_t count) {
  if (failsNow(StreamCall::read) || destination == nullptr || count == 0) return 0;
  if (readLimit_ != 0) {
    // With a limit of 3, large requests get 1, 2, 3, 1... bytes. The cycle advances even when the
    // caller asked for less.
    if (count > nextChunk_) count = nextChunk_;
    nextChunk_ = nextChunk_ >= readLimit_ ? 1 : nextChunk_ + 1;
  }
  // forcePosition can leave the position past the end, where the plain subtraction would wrap to a
  // huge count.
  const uint64_t left = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
  const uint32_t moved = count > left ? static_cast<uint32_t>(left) : count;
  if (moved != 0) std::memcpy(destination, bytes_.data() + position_, moved);
  position_ += moved;
  return moved;
}

uint32_t FakeStream::write(const void* source, uint32_t count) {
  if (failsNow(StreamCall::write) || source == nullptr || count == 0) return 0;
  // Also covers a position past the end: resize fills the bytes in between with zeros.
  if (position_ + count > bytes_.size()) bytes_.resize(position_ + count);
  std::memcpy(bytes_.data() + position_, source, count);
  position_ += count;
  return count;
}

bool FakeStream::tell(uint64_t* position) {
  if (failsNow(StreamCall::tell) || position == nullptr) return false;
  *position = position_;
  return true;
}

bool FakeStream::seek(int64_t distance, int32_t origin) {
  if (failsNow(StreamCall::seek)) return false;
  uint64_t base = 0;
  switch (origin) {
    case seekBegin:
      base = 0;
      break;
    case seekCurrent:
      base = position_;
      break;
    case seekEnd:
      base = bytes_.size();
      break;
    default:
      return false;
  }
  // A negative distance works through unsigned wrap-around: with 10 bytes, -4 from the end gives
  // 6. Going below 0 gives a huge value, which the next check refuses.
  const uint64_t target = base + static_cast<uint64_t>(distance);
  if (target > bytes_.size()) return false;
  position_ = target;
  return true;
}

bool FakeStream::size(uint64_t* size) {
  if (failsNow(StreamCall::size) || size == nullptr) return false;
  *size = bytes_.size();
  return true;
}

std::unique_ptr<FakeStream> makeFakeStream(std::vector<uint8_t> bytes) {
  // Gives a null pointer instead of throwing when the object itself cannot be allocated.
  return std::unique_ptr<FakeStream>(new (std::nothrow) FakeStream(std::move(bytes)));
}

}  // namespace miroha::testing
