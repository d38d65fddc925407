// File times as the archives store them: Windows FILETIME values, 100-ns
// intervals since 1601-01-01 UTC.
#pragma once

#include <cstdint>
#include <ctime>

namespace miroha {

struct FileTime {
  uint32_t lowDateTime;
  uint32_t highDateTime;
  uint64_t ticks() const { return (static_cast<uint64_t>(highDateTime) << 32) | lowDateTime; }
};

// 100-ns ticks between 1601-01-01 and 1970-01-01.
constexpr uint64_t kUnixEpochTicks = 116444736000000000ULL;

inline FileTime fileTimeFromTicks(uint64_t ticks) {
  return FileTime{static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32)};
}

// The same instant as a Unix time (seconds may be negative before 1970).
inline timespec fileTimeToTimespec(FileTime time) {
  const int64_t offset = static_cast<int64_t>(time.ticks() - kUnixEpochTicks);
  int64_t seconds = offset / 10000000;
  int64_t remainder = offset % 10000000;
  if (remainder < 0) {
    remainder += 10000000;
    seconds -= 1;
  }
  timespec result{};
  result.tv_sec = static_cast<time_t>(seconds);
  result.tv_nsec = static_cast<long>(remainder * 100);
  return result;
}

inline FileTime fileTimeFromUnix(int64_t seconds, int64_t nanoseconds = 0) {
  return fileTimeFromTicks(static_cast<uint64_t>(seconds * 10000000 + nanoseconds / 100) +
                           kUnixEpochTicks);
}

}  // namespace miroha
