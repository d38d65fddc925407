// The one listener of a job that a window shows, the dialog's and the
// browser's: what the job reports is gathered here on the job's thread,
// under one lock, and the window takes it on its own thread as often as it
// draws (on a timer, or at a posted turn), so that the job never waits for
// the window: a job of a hundred thousand small entries runs as fast as on
// the command line, and the window shows the latest state and every log
// line. Pause and abort are two events the window sets; the job's questions
// read them, from any thread, with bounded waits.
//
// Once the user asked the job to stop, the progress it shows stays where it
// was (a stopped job counts what it left out as done); the written count
// and the lines go on.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/reporting.h"
#include "platform/manual_reset_event.h"

namespace miroha::ui {

class ProgressGatherer : public ProgressSink {
 public:
  // The job as it last reported (paths native, empty until shown).
  struct State {
    QString source, destination;
    uint32_t doneFiles = 0, totalFiles = 0;
    uint32_t written = 0, doneEntries = 0, totalEntries = 0;
    // The entries' sizes as their indexes tell them, done and in all.
    uint64_t doneBytes = 0, totalBytes = 0;
    // The entry counters when the current file began.
    uint32_t fileDoneEntries = 0, fileTotalEntries = 0;
    uint64_t fileDoneBytes = 0, fileTotalBytes = 0;
  };
  // A log line as the window words it: what happened and what it concerns.
  struct Line {
    QString message;
    QString name;  // empty: the message says it all
  };
  // What take hands over: the state, what changed since the last take, and
  // what came since in order.
  struct Gathered {
    State state;
    bool sourceChanged = false, destinationChanged = false;
    bool filesChanged = false, entriesChanged = false;
    std::vector<Line> lines;  // oldest first; at most kMaxLogLines
    QStringList written;      // the files written (native)
    uint32_t renamed = 0, skipped = 0;
  };

  // What ends a pause: only resuming (the dialog, whose abort takes effect
  // once the user resumes), or an abort as well (the browser).
  enum class PauseEnds { onResume, onResumeOrAbort };
  // The events are the window's and outlive the listener; either may be
  // null (never stopped, never paused).
  ProgressGatherer(platform::ManualResetEvent* abortEvent, platform::ManualResetEvent* runEvent,
                   PauseEnds pauseEnds)
      : abortEvent_(abortEvent), runEvent_(runEvent), pauseEnds_(pauseEnds) {}

  // What was gathered since the last take; on the window's thread.
  Gathered take();
  // The state as it stands, taking nothing; any thread.
  State state();
  // Whether the user asked the job to stop; any thread.
  bool stopRequested() const;
  // A line of the window's own, among the job's in the order they come;
  // on the job's thread.
  void addLine(Line line);

  bool isCancelled() override;
  // While paused, looks at the events again every 50 ms.
  void waitWhilePaused() override;
  void showSource(const char* path) override;
  void showDestination(const char* path) override;
  void fileProgress(uint32_t done, uint32_t total) override;
  void entryProgress(uint32_t written, uint32_t done, uint32_t total) override;
  void log(const LogRecord& record) override;
  void showWritten(const WrittenFile& file) override;
  void showRenamed(const char* path) override;
  void showSkipped(const char* path) override;

 protected:
  // The line the window shows for `record`, in the user's language; on the
  // job's thread.
  virtual Line lineOf(const LogRecord& record) = 0;
  // Told after each event is gathered, on the thread that reported it,
  // without the lock: a window without a timer asks for a turn here.
  virtual void gathered() {}

 private:
  platform::ManualResetEvent* abortEvent_;
  platform::ManualResetEvent* runEvent_;
  PauseEnds pauseEnds_;
  std::mutex mutex_;
  Gathered pending_;
};

}  // namespace miroha::ui
