// File times as the archives store them: Windows FILETIME values, 100-ns
// intervals since 1601-01-01 UTC.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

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
// Every FILETIME has one: the largest, in the year 60056, is some 1.8e12
// seconds, so nothing wraps; a file system that cannot hold a time clamps
// it to the nearest it can.
inline timespec fileTimeToTimespec(FileTime time) {
  const uint64_t ticks = time.ticks();
  timespec result{};
  if (ticks >= kUnixEpochTicks) {
    const uint64_t offset = ticks - kUnixEpochTicks;
    result.tv_sec = static_cast<time_t>(offset / 10000000);
    result.tv_nsec = static_cast<long>(offset % 10000000 * 100);
  } else {
    // Before 1970: whole seconds down, the rest up.
    const uint64_t before = kUnixEpochTicks - ticks;
    const uint64_t seconds = (before + 9999999) / 10000000;
    result.tv_sec = -static_cast<time_t>(seconds);
    result.tv_nsec = static_cast<long>((seconds * 10000000 - before) * 100);
  }
  return result;
}

inline FileTime fileTimeFromUnix(int64_t seconds, int64_t nanoseconds = 0) {
  return fileTimeFromTicks(static_cast<uint64_t>(seconds * 10000000 + nanoseconds / 100) +
                           kUnixEpochTicks);
}

// A file time as "YYYY-MM-DDTHH:MM:SSZ" (whole seconds, UTC); "?" for one
// the system cannot show.
inline std::string formatFileTime(FileTime time) {
  const time_t unixTime = fileTimeToTimespec(time).tv_sec;
  tm parts{};
  if (gmtime_r(&unixTime, &parts) == nullptr) return "?";
  char text[64];
  if (std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &parts) == 0) return "?";
  return text;
}

}  // namespace miroha
