#include "ui/job_summary.h"

#include "ui/window_texts.h"

namespace miroha::ui {

QString summaryLine(const JobTally& tally, bool stopped, int64_t elapsedMs) {
  const QString seconds = QString::number(static_cast<double>(elapsedMs) / 1000.0, 'f', 1);
  // Files that could not be opened count as done; the line says how many.
  const char* key = tally.unopened == 0
                        ? (stopped ? "ui.summary.stopped" : "ui.summary.done")
                        : (stopped ? "ui.summary.stopped-unopened" : "ui.summary.done-unopened");
  return uiTextWith(key, {QString::number(tally.doneFiles), QString::number(tally.totalFiles),
                          QString::number(tally.entries), QString::number(tally.written),
                          QString::number(tally.renamed), QString::number(tally.skipped),
                          QString::number(tally.errors), seconds, QString::number(tally.unopened)});
}

}  // namespace miroha::ui
