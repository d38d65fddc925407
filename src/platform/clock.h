// The calendar time, with a seam for tests that need a fixed instant.
#pragma once

#include <ctime>

namespace miroha::platform {

// Seconds since 1970 (time(2)), or the fixed value a test installed.
time_t calendarTime();

// Makes calendarTime answer `fixed` from now on; a negative value restores the
// real clock.
void setFixedCalendarTime(time_t fixed);

}  // namespace miroha::platform
