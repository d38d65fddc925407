#include "ui/time_left.h"

#include <cmath>

#include "ui/window_texts.h"

namespace miroha::ui {

QString timeLeftText(int64_t elapsedMs, double share) {
  if (elapsedMs < kTimeLeftAfterMs || !(share >= kTimeLeftAfterShare) || share >= 1.0) return {};
  const double left = static_cast<double>(elapsedMs) / 1000.0 * (1.0 - share) / share;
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

}  // namespace miroha::ui
