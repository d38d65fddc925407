// The byte-stream interface through which every part of the system reads and
// writes: files (FileStream) and blocks of memory (MemoryStream).
//
// Contract common to all streams: a missing buffer or out-argument, or a zero
// count, fails (returns 0 or false) without side effects. A failed open leaves
// the stream closed; a failed seek leaves the position unchanged. read and
// write may move fewer bytes than asked; callers that need the full amount
// treat a short count as an error. Code that only inspects a stream reads
// size and tell first and seeks back with origin 0 when done.
#pragma once

#include <cstdint>
#include <memory>
#include <new>

namespace miroha {

// Access bits of open.
constexpr uint32_t accessRead = 1;
constexpr uint32_t accessWrite = 2;

// Disposition bits of open.
constexpr uint32_t openExisting = 1;
constexpr uint32_t createAlways = 2;
constexpr uint32_t openAlways = 4;
constexpr uint32_t deleteOnClose = 8;

// Seek origins.
constexpr int32_t seekBegin = 0;
constexpr int32_t seekCurrent = 1;
constexpr int32_t seekEnd = 2;

// A window length meaning "up to the end of the stream".
constexpr uint64_t kToEnd = ~uint64_t{0};

class Stream {
 public:
  virtual ~Stream() = default;

  virtual bool open(const char* name, uint32_t access, uint32_t disposition) = 0;
  virtual void close() = 0;
  // Bytes actually read or written; 0 on any failure.
  virtual uint32_t read(void* destination, uint32_t count) = 0;
  virtual uint32_t write(const void* source, uint32_t count) = 0;
  virtual bool tell(uint64_t* position) = 0;
  // `distance` is signed; origin 0, 1 or 2 (seekBegin, seekCurrent, seekEnd).
  virtual bool seek(int64_t distance, int32_t origin) = 0;
  virtual bool size(uint64_t* size) = 0;
  virtual bool flush() = 0;
  // The path recorded by the last successful open, owned by the stream and
  // valid until it closes; null when there is none.
  virtual const char* path() const = 0;

  // For a stream over readable memory: the bytes from the current position
  // on, and how many there are, so that a reader may use them in place
  // instead of copying them. Null for streams that have no such memory.
  virtual const uint8_t* memoryFromPosition(uint64_t* available) const {
    (void)available;
    return nullptr;
  }

  // A stream of its own over `length` bytes of this one from `start` on
  // (positions counted from `start`), which another thread may read while
  // this one is used and which outlives it: for a file opened for reading,
  // a descriptor of its own read at positions. Null where there is none.
  virtual std::unique_ptr<Stream> openRange(uint64_t start, uint64_t length) const {
    (void)start, (void)length;
    return nullptr;
  }

  // Streams live in blocks from memAlloc, so running out of memory while
  // creating one is an ordinary null result.
  static void* operator new(size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* block) noexcept;

 protected:
  Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
};

using StreamPtr = std::unique_ptr<Stream>;

}  // namespace miroha
