// The pages behind a block of memory.
#pragma once

#include <cstddef>

namespace miroha::platform {

// Gives the whole pages inside [block, block + size) their memory now,
// writable, without changing what they hold. A buffer that is filled while
// it is also read a little ahead of what was written would otherwise first
// get the kernel's shared page of zeros for each page, and replacing that
// page on the first write flushes the address caches of every processor the
// process runs on: with many threads decoding at once, those flushes cost
// more than the decoding. Each page is touched by a write that adds zero, so
// a missing page is made writable at once and a present one (a buffer used
// again) costs almost nothing; asking the kernel instead
// (MADV_POPULATE_WRITE) holds the process's memory map while it walks the
// pages, and with many threads that wait costs more than it saves.
void prepareForWriting(void* block, size_t size);

}  // namespace miroha::platform
