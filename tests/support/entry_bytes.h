// The bytes of an entry as a stand-in source of a test hands them to the
// walk: a heap copy presented through a read-only memory stream, as the
// sources that build their entries (a picture's bitmap) do.
#pragma once

#include <cstddef>

#include "formats/entry_source.h"

namespace miroha::testing {

// Fills `out` with a copy of the `size` bytes at `bytes` and the memory
// stream over it; false with `out` cleared and the failed allocation
// recorded in `status`.
bool holdEntryBytes(const void* bytes, size_t size, EntryData* out, StatusContext* status);

}  // namespace miroha::testing
