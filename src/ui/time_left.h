// The time a job has left, as both windows show it beside their progress.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <cstdint>

namespace miroha::ui {

// The shortest run and the least share done before an estimate is shown:
// earlier, the first entries (an index read, a folder made) say little of
// the rest.
inline constexpr int64_t kTimeLeftAfterMs = 3000;
inline constexpr double kTimeLeftAfterShare = 0.02;

// The time left of a job that has run `elapsedMs` and done `share` (0 to 1,
// by the entries' bytes) of its work, at the pace so far, in the user's
// language ("残り 1:05", "1:05 left"; hours as "1:02:03"); empty until the
// estimate means something (see above) and once everything is done.
QString timeLeftText(int64_t elapsedMs, double share);
// The same for a job that began `sinceStartMs` ago and has worked
// `workedMs` of that (the rest it stood paused): shown once the job has run
// long enough, at the pace of its time at work.
QString timeLeftText(int64_t sinceStartMs, int64_t workedMs, double share);

// The time a job has worked: from start, less the time it stood paused, so
// that a pause does not stretch the estimate of what is left.
class WorkClock {
 public:
  void start();
  void pause();
  void resume();
  int64_t workedMs() const;
  int64_t sinceStartMs() const;

 private:
  QElapsedTimer running_;
  QElapsedTimer paused_;  // valid while paused
  int64_t pausedMs_ = 0;
};

}  // namespace miroha::ui
