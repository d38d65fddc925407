#include "platform/memory_pages.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace miroha::platform {

void prepareForWriting(void* block, size_t size) {
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(page - 1);
  // A read-modify-write is a write to the processor: a page that is not
  // there faults as written, never as read first.
  for (uintptr_t at = start; at < end; at += page) {
    std::atomic_ref<uint8_t>(*reinterpret_cast<uint8_t*>(at))
        .fetch_add(0, std::memory_order_relaxed);
  }
}

}  // namespace miroha::platform
