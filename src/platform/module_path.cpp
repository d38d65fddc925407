/*
 * Reads the executable's path from Linux's /proc link, converts it to the internal encoding and
 * copies what fits.
 */
#include "platform/module_path.h"

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/encoding.h"

namespace miroha::platform {

uint32_t moduleFileName(char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return 0;
  std::vector<char> target(4096);
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", target.data(), target.size());
    if (length < 0) return 0;
    // readlink cuts silently and adds no zero, so a result that fills the buffer counts as cut and
    // is retried at twice the size.
    if (static_cast<size_t>(length) < target.size()) {
      target[static_cast<size_t>(length)] = '\0';
      break;
    }
    target.resize(target.size() * 2);
  }
  const std::string internal = toInternal(target.data());
  // A 10-byte path needs a size of 11; with 10, nine bytes and the zero are copied and 10 is
  // returned.
  if (internal.size() >= size) {
    std::memcpy(buffer, internal.data(), size - 1);
    buffer[size - 1] = '\0';
    return size;
  }
  std::memcpy(buffer, internal.c_str(), internal.size() + 1);
  return static_cast<uint32_t>(internal.size());
}

}  // namespace miroha::platform
