// A Stream over a block of memory that somebody else owns (an archive entry
// read into memory, a bitmap built by a decoder). Creating it copies nothing.
#pragma once

#include "io/stream.h"

namespace miroha {

// A stream over `length` bytes at `buffer`, at position 0. `mode` keeps its two
// access bits (0 means accessRead). The buffer must outlive the stream and is
// never freed by it. Empty when the length reaches 4 GiB, when a null buffer is
// given a non-zero length, or when memory runs out.
//
// open only records a path (resolved as FileStream resolves it, without
// touching the file system); close forgets it. Reads and seeks work whether
// or not a path is recorded. Writes never extend the data.
StreamPtr createMemoryStream(void* buffer, uint64_t length, uint32_t mode);

}  // namespace miroha
