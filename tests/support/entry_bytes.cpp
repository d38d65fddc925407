/*
 * Copies the caller's bytes to the heap and opens a read-only stream over the copy, filling `out`
 * only once both exist, so a failure leaves it cleared.
 */
#include "support/entry_bytes.h"

#include <utility>

#include "core/memory.h"
#include "core/reporting.h"
#include "io/memory_stream.h"

namespace miroha::testing {

bool holdEntryBytes(const void* bytes, size_t size, EntryData* out, StatusContext* status) {
  if (out == nullptr) return false;
  out->clear();
  // memAlloc may refuse an empty block; an empty entry still gets one.
  MemPtr<uint8_t> block = memAllocPtr(size > 0 ? size : 1);
  if (block == nullptr) {
    reportAllocFailure(status, MessageId::corePurposeData, static_cast<uint32_t>(size));
    return false;
  }
  memCopy(block.get(), bytes, size);
  StreamPtr stream = createMemoryStream(block.get(), size, accessRead);
  if (stream == nullptr) {
    reportAllocFailure(status, MessageId::corePurposeData, static_cast<uint32_t>(size));
    return false;
  }
  // Moving the block hands over the same heap address, so the stream made over it still points at
  // the right bytes.
  out->buffer = std::move(block);
  out->ownedStream = std::move(stream);
  out->stream = out->ownedStream.get();
  out->size = size;
  return true;
}

}  // namespace miroha::testing
