// The dialog's implementation of the ten ProgressSink callbacks.
//
// They run on the job's worker thread. What they show (paths, bars,
// counters, log lines) is gathered in the dialog's DisplayUpdates and shown
// by the dialog's thread at its next turn, so that the job never waits for
// the window: a job of a hundred thousand small entries runs as fast as on
// the command line, and the window shows the latest state, and every log
// line, as often as it can draw. The settings are read on the dialog's
// thread through a blocking queued call, and the events directly with
// bounded waits. Called on the dialog's own thread, every callback acts at
// once. A null binding makes every callback do nothing and return its
// default (0; 9 for the compression level).
#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "core/reporting.h"
#include "platform/manual_reset_event.h"

class QListWidget;

namespace miroha::ui {

class MainDialog;

// The user data of all ten slots of one job's sink. Allocated with memAlloc by
// the convert command; freed by the finished callback (or by the convert
// command when the job does not start). Everything it points to is borrowed.
struct DialogBinding {
  MainDialog* dialog;
  const char* idleText;  // UTF-8, put back into the status line at the end
  platform::ManualResetEvent* abortEvent;
  platform::ManualResetEvent* busyEvent;
  platform::ManualResetEvent* runEvent;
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

// Binds all ten slots of `sink` to the callbacks below with `binding`.
void bindDialogCallbacks(ProgressSink* sink, DialogBinding* binding);

// The most lines the log list holds; the oldest goes first.
constexpr int kMaxLogLines = 256;

// Puts `line` on top of the log list, first dropping the oldest lines so that
// at most kMaxLogLines remain. On the dialog's thread.
void addLogLine(QListWidget* list, const QString& line);

// A bar position: done (limited to total) of total in percent, truncated; 0
// when total is 0.
int percentOf(uint32_t done, uint32_t total);

namespace dialog_callbacks {
int32_t isCancelled(void* binding);
void showSource(void* binding, const char* text);
void showDestination(void* binding, const char* text);
void fileProgress(void* binding, uint32_t done, uint32_t total);
void entryProgress(void* binding, uint32_t written, uint32_t done, uint32_t total);
void log(void* binding, const char* message, const char* name);
void waitWhilePaused(void* binding);
// Says where the output went when that is not beside the executable, gives
// the dialog back (buttons, status line, events) and frees the binding.
void finished(void* binding);
}  // namespace dialog_callbacks

}  // namespace miroha::ui
