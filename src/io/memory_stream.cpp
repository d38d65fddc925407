/*
 * Serves reads and writes straight from a caller's memory block, copying only the bytes asked for.
 * Reads, writes and seeks share one position, which starts at 0 and never passes the fixed length;
 * the bounds checks rest on that. The factory checks the buffer and length before a stream exists,
 * so the methods need not repeat it. The recorded path is separate state, freed on close and
 * destruction.
 */
#include "io/memory_stream.h"

#include "core/memory.h"
#include "io/file_stream.h"

namespace miroha {
namespace {

class MemoryStream final : public Stream {
 public:
  MemoryStream(uint8_t* buffer, uint64_t length, uint32_t access)
      : buffer_(buffer), length_(length), access_(access) {}
  ~MemoryStream() override { close(); }

  bool open(const char* name, uint32_t, uint32_t) override {
    if (name == nullptr) return false;
    // Frees the path of an earlier open first; if resolving then fails, no path is left. The
    // position is kept, so reopening does not rewind.
    close();
    resolvedPath_ = resolvePath(name, false);
    return resolvedPath_ != nullptr;
  }

  void close() override {
    memFree(resolvedPath_);
    resolvedPath_ = nullptr;
  }

  uint32_t read(void* destination, uint32_t count) override {
    if (destination == nullptr || count == 0 || (access_ & accessRead) == 0) return 0;
    const uint32_t moved = clamp(count);
    memCopy(destination, buffer_ + position_, moved);
    position_ += moved;
    return moved;
  }

  // Lends a pointer into the buffer without advancing the position. At the end it still returns a
  // pointer, with 0 available; on null, `available` is left unset.
  const uint8_t* memoryFromPosition(uint64_t* available) const override {
    if (available == nullptr || (access_ & accessRead) == 0 || buffer_ == nullptr) return nullptr;
    *available = length_ - position_;
    return buffer_ + position_;
  }

  uint32_t write(const void* source, uint32_t count) override {
    if (source == nullptr || count == 0 || (access_ & accessWrite) == 0) return 0;
    const uint32_t moved = clamp(count);
    memCopy(buffer_ + position_, source, moved);
    position_ += moved;
    return moved;
  }

  bool tell(uint64_t* position) override {
    if (position == nullptr) return false;
    *position = position_;
    return true;
  }

  bool seek(int64_t distance, int32_t origin) override {
    uint64_t base;
    switch (origin) {
      case seekBegin:
        base = 0;
        break;
      case seekCurrent:
        base = position_;
        break;
      case seekEnd:
        base = length_;
        break;
      default:
        return false;
    }
    // Wrapping arithmetic: a negative distance moves back, and a position
    // below zero wraps to a huge value that the length check refuses.
    const uint64_t target = base + static_cast<uint64_t>(distance);
    // The length itself is a valid target: with length 10, seekEnd and -3 give 7, and 0 gives 10,
    // where reads return 0.
    if (target > length_) return false;
    position_ = target;
    return true;
  }

  bool size(uint64_t* size) override {
    if (size == nullptr) return false;
    *size = length_;
    return true;
  }

  bool flush() override { return true; }
  const char* path() const override { return resolvedPath_; }

 private:
  // The subtraction cannot wrap while position_ <= length_. With length 10 and position 7, a count
  // of 5 becomes 3.
  uint32_t clamp(uint32_t count) const {
    const uint64_t left = length_ - position_;
    return count > left ? static_cast<uint32_t>(left) : count;
  }

  uint8_t* buffer_;
  uint64_t position_ = 0;
  uint64_t length_;
  char* resolvedPath_ = nullptr;
  uint32_t access_;
};

}  // namespace

StreamPtr createMemoryStream(void* buffer, uint64_t length, uint32_t mode) {
  if ((length >> 32) != 0 || (buffer == nullptr && length != 0)) return nullptr;
  uint32_t access = mode & (accessRead | accessWrite);
  if (access == 0) access = accessRead;
  return StreamPtr(new (std::nothrow) MemoryStream(static_cast<uint8_t*>(buffer), length, access));
}

}  // namespace miroha
