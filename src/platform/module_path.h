// The executable's own path, as the core's other texts: CP932 with backslashes.
#pragma once

#include <cstdint>

namespace miroha::platform {

// Copies the executable's full path into `buffer` of `size` bytes, always
// zero-terminated when size > 0. Returns the path's length; when it does not
// fit, the copy is cut and the result is `size`. 0 on failure.
uint32_t moduleFileName(char* buffer, uint32_t size);

}  // namespace miroha::platform
