// The dialog's implementation of the ten ProgressSink callbacks.
//
// They run on the job's worker thread. Every read or change of a control is
// carried out on the dialog's thread through a blocking queued call, which
// returns once the dialog's thread has done it; the events are read directly
// with bounded waits. A null binding makes every callback do nothing and
// return its default (0; 9 for the compression level).
#pragma once

#include <QString>
#include <cstdint>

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
int32_t imageFormat(void* binding);
int32_t compressionLevel(void* binding);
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
