// The pages behind a block of memory.
#pragma once

#include <cstddef>

namespace miroha::platform {

// Asks the kernel to give the whole pages inside [block, block + size) their
// memory now, writable, without changing what they hold (MADV_POPULATE_WRITE).
// A buffer that is filled while it is also read a little ahead of what was
// written would otherwise first get the kernel's shared page of zeros for
// each page, and replacing that page on the first write flushes the address
// caches of every processor the process runs on: with many threads decoding
// at once, those flushes cost more than the decoding. Best effort: a kernel
// without the advice (before Linux 5.14) changes nothing.
void prepareForWriting(void* block, size_t size);

}  // namespace miroha::platform
