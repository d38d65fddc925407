/*
 * Reads the real clock unless a non-negative time was installed in one process-wide atomic value.
 */
#include "platform/clock.h"

#include <atomic>

namespace miroha::platform {
namespace {
std::atomic<time_t> fixedTime{-1};
}

time_t calendarTime() {
  const time_t fixed = fixedTime.load();
  return fixed >= 0 ? fixed : time(nullptr);
}

void setFixedCalendarTime(time_t fixed) { fixedTime = fixed; }

}  // namespace miroha::platform
