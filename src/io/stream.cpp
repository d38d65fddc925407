/*
 * Backs stream creation with memAlloc; on null, the new expression skips the constructor and
 * yields null.
 */
#include "io/stream.h"

#include "core/memory.h"

namespace miroha {

void* Stream::operator new(size_t size, const std::nothrow_t&) noexcept { return memAlloc(size); }

void Stream::operator delete(void* block) noexcept { memFree(block); }

}  // namespace miroha
