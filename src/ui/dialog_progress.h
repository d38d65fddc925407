// The dialog's listener of a job: progress, the log by message identifier
// (worded in the user's language as on the command line), and the renamed
// and skipped files it counts for the summary after each job.
//
// Its functions run on the job's worker thread. What they show (paths, bars,
// counters, log lines) is gathered in the dialog's DisplayUpdates and shown
// by the dialog's thread at its next turn, so that the job never waits for
// the window: a job of a hundred thousand small entries runs as fast as on
// the command line, and the window shows the latest state, and every log
// line, as often as it can draw. The job's end is handed to the dialog's
// thread through a blocking queued call, and the pause and abort events are
// read directly with bounded waits. Called on the dialog's own thread, every function acts at
// once.
#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <cstddef>
#include <new>
#include <optional>

#include "core/reporting.h"
#include "platform/manual_reset_event.h"
#include "ui/job_summary.h"
#include "ui/log_list.h"

class QListWidget;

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

// The listener of one job. Made with new (std::nothrow) by the convert
// command, from memAlloc's blocks so that running out of memory is an
// ordinary null; it deletes itself in finished (or the convert command
// deletes it when the job does not start). Everything it points to is
// borrowed; the tally and the overall progress are the job's thread's until
// finished hands them to the dialog.
class DialogBinding : public ProgressSink {
 public:
  DialogBinding(MainDialog* dialog, const char* idleText, platform::ManualResetEvent* abortEvent,
                platform::ManualResetEvent* busyEvent, platform::ManualResetEvent* runEvent)
      : dialog(dialog),
        idleText(idleText),
        abortEvent(abortEvent),
        busyEvent(busyEvent),
        runEvent(runEvent) {}

  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* block) noexcept;

  bool isCancelled() override;
  void waitWhilePaused() override;
  void showSource(const char* path) override;
  void showDestination(const char* path) override;
  void fileProgress(uint32_t done, uint32_t total) override;
  void entryProgress(uint32_t written, uint32_t done, uint32_t total) override;
  // A line in the user's language: the message, the name in parentheses,
  // and the system's reason after a colon where the message takes one (as
  // ui.log.with-reason puts them together); a record without message, text
  // or name is no line.
  void log(const LogRecord& record) override;
  // Counted for the summary.
  void showRenamed(const char* path) override;
  void showSkipped(const char* path) override;
  // Hands the tally to the dialog (its summary line, where the output went,
  // the notice of a long job), gives the dialog back (buttons, settings,
  // status line, events) and deletes this listener.
  void finished() override;

  MainDialog* dialog;
  const char* idleText;  // UTF-8, put back into the status line at the end
  platform::ManualResetEvent* abortEvent;
  platform::ManualResetEvent* busyEvent;
  platform::ManualResetEvent* runEvent;
  JobTally tally{};
  OverallProgress overall{};
};

// What the job's thread has to show, until the dialog's thread shows it: the
// latest state of each path, bar and counter, and every log line in order.
// While a job runs the dialog shows it on a timer, a few dozen times a
// second; otherwise one queued call at a time carries it over.
class DisplayUpdates {
 public:
  struct Progress {
    int percent = 0;
    QString counter;
  };

  void setSource(MainDialog& dialog, const QString& path);
  void setDestination(MainDialog& dialog, const QString& path);
  void setFileProgress(MainDialog& dialog, const Progress& progress);
  void setEntryProgress(MainDialog& dialog, const Progress& progress);
  void addLogLine(MainDialog& dialog, const QString& line);
  // Shows everything gathered so far; on the dialog's thread.
  void show(MainDialog& dialog);
  // Whether the dialog's timer shows what is gathered (no call is posted).
  void setTimed(bool timed) { timed_ = timed; }

 private:
  // Asks the dialog's thread for a turn unless one is asked for already;
  // with the lock held.
  void post(MainDialog& dialog);

  std::mutex mutex_;
  std::atomic<bool> timed_{false};
  bool posted_ = false;
  std::optional<QString> source_, destination_;
  std::optional<Progress> fileProgress_, entryProgress_;
  QStringList logLines_;
};

// A bar position: done (limited to total) of total in percent, truncated; 0
// when total is 0.
int percentOf(uint64_t done, uint64_t total);

}  // namespace miroha::ui
