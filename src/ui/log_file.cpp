#include "ui/log_file.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "io/text.h"
#include "platform/module_path.h"

namespace miroha::ui {
namespace {

constexpr char kLogSuffix[] = "_log.txt";
constexpr uint32_t kLogSuffixLength = sizeof(kLogSuffix) - 1;
constexpr uint32_t kInitialNameBuffer = 261;
constexpr uint32_t kNameBufferStep = 256;

}  // namespace

void applyLogFileSuffix(char* path) {
  if (path == nullptr) return;
  // Only the file part counts: a dot in a directory name is left alone.
  char* file = path + findLastChar(path, '\\') + 1;
  const int32_t dot = findLastChar(file, '.');
  char* end = dot >= 0 ? file + dot : file + std::strlen(file);
  std::memcpy(end, kLogSuffix, kLogSuffixLength + 1);
}

MemPtr<char> logFilePath() {
  uint32_t capacity = kInitialNameBuffer;
  MemPtr<char> buffer = memAllocPtr<char>(capacity);
  if (buffer == nullptr) return nullptr;
  // A failed query leaves an empty path, so the name is "_log.txt", which
  // cannot be opened beside an unknown executable and is reported as such.
  uint32_t length = platform::moduleFileName(buffer.get(), capacity);
  // Grow until the whole path and the suffix fit (the answer equals the
  // capacity when the path was cut).
  while (static_cast<uint64_t>(length) + kLogSuffixLength >= capacity) {
    const uint32_t limit = std::numeric_limits<uint32_t>::max();
    if (capacity == limit) return nullptr;
    capacity = capacity > limit - kNameBufferStep ? capacity + 1 : capacity + kNameBufferStep;
    buffer = memAllocPtr<char>(capacity);
    if (buffer == nullptr) return nullptr;
    length = platform::moduleFileName(buffer.get(), capacity);
  }
  buffer.get()[length] = '\0';
  applyLogFileSuffix(buffer.get());
  return buffer;
}

}  // namespace miroha::ui
