// The dialog's listener of a job: the window's progress gatherer
// (ui/progress_gatherer), with the log by message identifier worded in the
// user's language as on the command line, and the tally of each job (errors,
// files that did not open, renamed and skipped files) for its summary line.
//
// Its events run on the job's worker thread and are gathered there; the
// dialog's thread shows what is gathered on its timer while a job runs, or
// at a posted turn, and at once when an event comes on the dialog's own
// thread. The job's end is handed to the dialog's thread through a blocking
// queued call.
#pragma once

#include <QString>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "core/reporting.h"
#include "platform/manual_reset_event.h"
#include "ui/job_summary.h"
#include "ui/log_list.h"
#include "ui/progress_gatherer.h"

namespace miroha::ui {

class MainDialog;

// Where the overall bar stands: files done of files picked, and within the
// file being converted, its entries done of its entries announced so far
// (the job's entry counters less what they were when the file began). An
// archive's entries are announced once its index is read, so the bar moves
// with the entries of a long first file instead of waiting for its end.
struct OverallProgress {
  uint32_t doneFiles;
  uint32_t totalFiles;
  uint32_t entriesDone;  // the job's counters as last reported
  uint32_t entriesTotal;
  uint32_t fileEntriesDone;  // their values when the current file began
  uint32_t fileEntriesTotal;
  int shown;  // the bar's position, which never goes back within a job
  // The same for the entries' sizes as their indexes tell them, by which
  // the current file's share is reckoned where they are known.
  uint64_t bytesDone;
  uint64_t bytesTotal;
  uint64_t fileBytesDone;
  uint64_t fileBytesTotal;
};

// The overall bar's position in percent for `progress`, truncated: the files
// done plus the share of the current file's entry bytes done (of its
// entries, where their sizes are not known), of the files
// picked; 0 when no file is picked, and never below progress.shown.
int overallPercent(const OverallProgress& progress);
// The same as a share of the job (0 to 1), not truncated, for the time left.
double overallShare(const OverallProgress& progress);

// The listener of one job. Made with new (std::nothrow) by the convert
// command, from memAlloc's blocks so that running out of memory is an
// ordinary null; it deletes itself in finished (or the convert command
// deletes it when the job does not start). Everything it points to is
// borrowed. The tally is the job's thread's until finished hands it to the
// dialog; the overall bar's state is the dialog's thread's.
class DialogBinding : public ProgressGatherer {
 public:
  DialogBinding(MainDialog* dialog, const char* idleText, platform::ManualResetEvent* abortEvent,
                platform::ManualResetEvent* busyEvent, platform::ManualResetEvent* runEvent)
      : ProgressGatherer(abortEvent, runEvent, PauseEnds::onResume),
        dialog(dialog),
        idleText(idleText),
        abortEvent(abortEvent),
        busyEvent(busyEvent) {}

  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* block) noexcept;

  // Counted for the summary; a record without message, text or name is no
  // line.
  void log(const LogRecord& record) override;
  void showRenamed(const char* path) override;
  void showSkipped(const char* path) override;
  // Hands the tally to the dialog (its summary line, where the output went,
  // the notice of a long job), gives the dialog back (buttons, settings,
  // status line, events) and deletes this listener.
  void finished() override;

  // Shows what was gathered (paths, bars, counters, log lines); on the
  // dialog's thread.
  void show();

  MainDialog* dialog;
  const char* idleText;  // UTF-8, put back into the status line at the end
  platform::ManualResetEvent* abortEvent;
  platform::ManualResetEvent* busyEvent;
  JobTally tally{};
  OverallProgress overall{};

 protected:
  // A line by message identifier, in the user's language, as i18n::logLine
  // words it: the message, the name in parentheses, the system's reason after
  // a colon where the message takes one, and the refusal after another.
  Line lineOf(const LogRecord& record) override;
  // Shows at once on the dialog's thread; elsewhere asks for a turn unless
  // the dialog's timer shows what is gathered or a turn is asked for.
  void gathered() override;

 private:
  std::atomic<bool> posted_{false};
};

// A bar position: done (limited to total) of total in percent, truncated; 0
// when total is 0.
int percentOf(uint64_t done, uint64_t total);

}  // namespace miroha::ui
