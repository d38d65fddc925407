// What one job did, counted by the dialog's listener as it reports, and the
// summary line the log gets after it.
#pragma once

#include <QString>
#include <cstdint>

namespace miroha::ui {

// A plain record (value-initialise it: JobTally{}), so that the binding that
// holds it stays one.
struct JobTally {
  uint32_t doneFiles;
  uint32_t totalFiles;
  uint32_t entries;  // entries done, nested archives' included
  uint32_t written;  // output files published
  uint32_t renamed;  // of those, under another name than their own
  uint32_t skipped;  // files left alone because they were there already
  uint32_t errors;   // log lines, the line saying the user stopped the job aside
  uint32_t unopened;  // of the files done, those that could not be opened
};

// "完了: ファイル 2/2 個、エントリ 120 個、…、3.4 秒" in the user's language;
// "中止: …" for a job the user stopped. The time in seconds with one
// decimal.
QString summaryLine(const JobTally& tally, bool stopped, int64_t elapsedMs);

}  // namespace miroha::ui
