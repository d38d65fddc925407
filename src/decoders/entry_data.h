// One entry's bytes as a decoder hands them out: either read into a heap
// buffer and presented through a read-only memory stream that the holder
// owns, or the container's own stream positioned at the entry's first byte,
// which the holder must not destroy.
#pragma once

#include <cstdint>

#include "core/memory.h"
#include "io/stream.h"

namespace miroha {

struct EntryData {
  MemPtr<uint8_t> buffer;    // the entry's bytes when held in memory
  StreamPtr ownedStream;     // the memory stream over `buffer`; destroyed first
  Stream* stream = nullptr;  // what to read: ownedStream, or the container's own stream
  uint64_t size = 0;

  // Destroys the memory stream before its buffer, and forgets the rest.
  void clear() {
    ownedStream.reset();
    buffer.reset();
    stream = nullptr;
    size = 0;
  }
  ~EntryData() { clear(); }
};

}  // namespace miroha
