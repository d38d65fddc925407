/*
 * Words a job's tally as one line: each group of counts becomes a phrase of its own, and the
 * phrases and the time are then set into a sentence for a finished or a stopped job. It only reads
 * the tally, so the counts must be final when it is called.
 */
#include "ui/job_summary.h"

#include "ui/window_texts.h"

namespace miroha::ui {

QString summaryLine(const JobTally& tally, bool stopped, int64_t elapsedMs) {
  // Divided as a double to keep the fraction: 3420 ms gives "3.4".
  const QString seconds = QString::number(static_cast<double>(elapsedMs) / 1000.0, 'f', 1);
  // Files that could not be opened count as done; the line says how many.
  const QString files =
      tally.unopened == 0
          ? uiTextCounted("ui.summary.files", tally.totalFiles,
                          {QString::number(tally.doneFiles), QString::number(tally.totalFiles)})
          : uiTextCounted("ui.summary.files-unopened", tally.totalFiles,
                          {QString::number(tally.doneFiles), QString::number(tally.totalFiles),
                           QString::number(tally.unopened)});
  // The written phrase is chosen by tally.written alone; renamed and skipped are only numbers in
  // it.
  return uiTextWith(
      stopped ? "ui.summary.stopped" : "ui.summary.done",
      {files, uiTextCounted("ui.summary.entries", tally.entries, {QString::number(tally.entries)}),
       uiTextCounted("ui.summary.written", tally.written,
                     {QString::number(tally.written), QString::number(tally.renamed),
                      QString::number(tally.skipped)}),
       uiTextCounted("ui.summary.errors", tally.errors, {QString::number(tally.errors)}),
       seconds});
}

}  // namespace miroha::ui
