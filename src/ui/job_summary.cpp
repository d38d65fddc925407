/*
 * Words a finished job's tally as one line; both messages receive the same eight values in the
 * same order.
 */
#include "ui/job_summary.h"

#include "ui/window_texts.h"

namespace miroha::ui {

QString summaryLine(const JobTally& tally, bool stopped, int64_t elapsedMs) {
  // Rounded, with a '.' in every locale: 3460 ms gives "3.5".
  const QString seconds = QString::number(static_cast<double>(elapsedMs) / 1000.0, 'f', 1);
  return uiTextWith(stopped ? "ui.summary.stopped" : "ui.summary.done",
                    {QString::number(tally.doneFiles), QString::number(tally.totalFiles),
                     QString::number(tally.entries), QString::number(tally.written),
                     QString::number(tally.renamed), QString::number(tally.skipped),
                     QString::number(tally.errors), seconds});
}

}  // namespace miroha::ui
