// A Stream over a byte vector whose calls can be made to fail, for the error
// paths of readers and writers.
//
// It behaves as a memory stream (seeking beyond the end fails, reads stop at
// the end, writes overwrite or extend the bytes) until a planned fault: a
// chosen call of one kind (the third seek, the first size...) fails as the
// interface allows (0 bytes, false), and a failed seek leaves the position
// unchanged. Reads can also be cut to a few bytes each, to show that a caller
// treats a short count as the stream contract says.
//
// Objects can live on the stack (nothing then reaches the allocation count of
// the memory functions) or be made with makeFakeStream to be owned as a
// StreamPtr.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "io/stream.h"

namespace miroha::testing {

enum class StreamCall { read, write, tell, seek, size, count };

class FakeStream final : public Stream {
 public:
  explicit FakeStream(std::vector<uint8_t> bytes = {});

  // The call of this kind with index `index` (counted from 0 since creation or
  // the last resetCounts) fails; with `andLater`, every one from it on.
  // A negative index cancels the plan for that kind.
  void failCall(StreamCall call, int64_t index, bool andLater = false);
  // Every read returns at most `limit` bytes: 1, 2, ... up to `limit`, then
  // again from 1. 0 lifts the limit.
  void limitReads(uint32_t limit);

  // Calls of each kind so far, failed ones included.
  uint64_t calls(StreamCall call) const { return counts_[index(call)]; }
  void resetCounts();

  uint64_t position() const { return position_; }
  // Puts the position anywhere, beyond the end too (as a file that shrank
  // under its reader).
  void forcePosition(uint64_t position) { position_ = position; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

  bool open(const char* name, uint32_t access, uint32_t disposition) override;
  void close() override {}
  uint32_t read(void* destination, uint32_t count) override;
  uint32_t write(const void* source, uint32_t count) override;
  bool tell(uint64_t* position) override;
  bool seek(int64_t distance, int32_t origin) override;
  bool size(uint64_t* size) override;
  bool flush() override { return true; }
  const char* path() const override { return nullptr; }

 private:
  static size_t index(StreamCall call) { return static_cast<size_t>(call); }
  // Counts the call and tells whether it is planned to fail.
  bool failsNow(StreamCall call);

  static constexpr size_t kKinds = static_cast<size_t>(StreamCall::count);
  std::vector<uint8_t> bytes_;
  uint64_t position_ = 0;
  std::array<uint64_t, kKinds> counts_{};
  std::array<int64_t, kKinds> failAt_;
  std::array<bool, kKinds> failLater_{};
  uint32_t readLimit_ = 0;
  uint32_t nextChunk_ = 1;
};

// A FakeStream on the heap, owned like any stream.
std::unique_ptr<FakeStream> makeFakeStream(std::vector<uint8_t> bytes);

}  // namespace miroha::testing
