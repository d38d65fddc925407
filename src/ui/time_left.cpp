/*
 * Estimates a job's remaining time from its pace so far and keeps the clock for it. The time since
 * the start only decides whether an estimate is shown; the time worked, less pauses, sets the
 * pace.
 */
#include "ui/time_left.h"

#include <cmath>

#include "ui/window_texts.h"

namespace miroha::ui {

QString timeLeftText(int64_t elapsedMs, double share) {
  return timeLeftText(elapsedMs, elapsedMs, share);
}

QString timeLeftText(int64_t sinceStartMs, int64_t workedMs, double share) {
  // The negated comparison turns away a NaN share too.
  if (sinceStartMs < kTimeLeftAfterMs || !(share >= kTimeLeftAfterShare) || share >= 1.0) return {};
  // 30 s worked at share 0.25 leave 30 * 0.75 / 0.25 = 90 s, shown as 1:30.
  const double left = static_cast<double>(workedMs) / 1000.0 * (1.0 - share) / share;
  const auto seconds = static_cast<int64_t>(std::llround(left));
  const QString clock =
      seconds >= 3600 ? QStringLiteral("%1:%2:%3")
                            .arg(seconds / 3600)
                            .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                            .arg(seconds % 60, 2, 10, QLatin1Char('0'))
                      : QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10,
                                                                        QLatin1Char('0'));
  return uiTextWith("ui.time-left", {clock});
}

void WorkClock::start() {
  running_.start();
  paused_.invalidate();
  pausedMs_ = 0;
}

void WorkClock::pause() {
  // A repeated pause keeps the first one's start.
  if (running_.isValid() && !paused_.isValid()) paused_.start();
}

void WorkClock::resume() {
  if (!paused_.isValid()) return;
  pausedMs_ += paused_.elapsed();
  paused_.invalidate();
}

int64_t WorkClock::sinceStartMs() const { return running_.isValid() ? running_.elapsed() : 0; }

int64_t WorkClock::workedMs() const {
  if (!running_.isValid()) return 0;
  // A pause still running counts too, so the result stands still during it.
  const int64_t paused = pausedMs_ + (paused_.isValid() ? paused_.elapsed() : 0);
  return running_.elapsed() - paused;
}

}  // namespace miroha::ui
