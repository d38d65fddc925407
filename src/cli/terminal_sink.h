// The command line's listener of a job: log lines on standard error in the user's
// language (UTF-8, control characters escaped, the system's reason after the
// messages that stem from a failed system call), a progress line when
// standard error is a terminal, and Ctrl+C, SIGTERM and SIGHUP as abort.
//
// The progress line shows how far the job is (percent), files done of all,
// entries done of all known so far (an archive's entries are known when its
// index is read, a nested archive's when it is entered), the bytes written,
// the rate and the time left, and the file being read; it is redrawn at
// most ten times a second.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/reporting.h"

namespace miroha::cli {

struct TerminalSettings {
  bool showProgress = true;  // still only when the output is a terminal
  // False: log lines are counted (for the exit status) but not written, for
  // --json with -q, which leaves standard error silent.
  bool showLog = true;
  // -v: each file written, and each entry skipped, on standard output,
  // relative to `outputDirectory` (native, absolute).
  bool listFiles = false;
  std::string outputDirectory;
  // The native path that stands for standard input, shown as "-" where a
  // name begins with it; empty for none.
  std::string standardInput;
};

class TerminalSink : public ProgressSink {
 public:
  TerminalSink(TerminalSettings settings, FILE* out);

  uint32_t loggedLines() const { return loggedLines_; }
  uint32_t written() const { return written_; }
  // Files finished: one the job was stopped in the middle of is not, though
  // the job counts it done.
  uint32_t doneFiles() const { return std::min(doneFiles_, doneWhenStopped_.load()); }
  // Files written under another name than their entry's, that one being taken.
  uint32_t renamed() const { return renamed_; }
  // Entries skipped because their file was there already.
  uint32_t skipped() const { return skipped_; }

  // Writes the log line of what the core reported, as i18n::logLine words
  // it (the name, CP932, may be null).
  void log(const LogRecord& record) override;
  // The same for a core message by identifier, or for the error recorded in
  // `status`, concerning `name`.
  void logMessage(MessageId message, const char* name, int32_t reason = 0);
  void logStatus(const StatusContext* status, const char* name);
  // A note worded as a log line, under -v only, and not counted as one:
  // the exit status stays what the job's failures make it.
  void note(const LogRecord& record) override;

  // Ctrl+C, SIGTERM and SIGHUP, from any thread.
  bool isCancelled() override;
  void showSource(const char* path) override;
  void fileProgress(uint32_t done, uint32_t total) override;
  void entryProgress(uint32_t written, uint32_t done, uint32_t total) override;
  // Under -v, the file on standard output.
  void showWritten(const WrittenFile& file) override;
  void showSkipped(const char* path) override;
  void showRenamed(const char* path) override;
  void finished() override;

  // Writes a line of the command line's own (UTF-8), escaped, counted as a
  // logged line.
  void ownLine(const std::string& text);

 protected:
  // `name` (internal) as a log line shows it: native, standard input as "-".
  std::string shownName(const char* name) const;

 private:
  // Counted as a logged line unless `counted` is false.
  void writeLine(const std::string& line, bool counted = true);
  // The log line of `record` (i18n::logLine), with its name as shownName
  // shows it.
  std::string lineOf(const LogRecord& record) const;
  void redrawProgress(bool force = false);
  void clearProgress();
  // A line of -v on standard output.
  void listFile(const std::string& line);
  // `path` (internal, absolute) relative to the output directory, native.
  std::string relativeToOutput(const char* path) const;

  // What the progress line says now.
  // Fitted into `columns` (0: whole): the source's name goes first, then
  // the counts, the time left last.
  std::string progressLine(size_t columns) const;

  TerminalSettings settings_;
  FILE* out_;
  bool interactive_;
  bool progressShown_ = false;
  bool running_ = true;  // until the job's finished call, the byte counters are shown
  uint32_t loggedLines_ = 0;
  uint32_t doneFiles_ = 0, totalFiles_ = 0;
  // doneFiles_ for the workers, which ask whether to stop; and its value when
  // the first of them was told to (the file under way is cut short there).
  std::atomic<uint32_t> doneFilesShared_{0};
  std::atomic<uint32_t> doneWhenStopped_{UINT32_MAX};
  uint32_t written_ = 0, doneEntries_ = 0, totalEntries_ = 0;
  // The entry counters when the current file began.
  uint32_t fileDoneEntries_ = 0, fileTotalEntries_ = 0;
  uint64_t fileDoneBytes_ = 0, fileTotalBytes_ = 0;  // the entry bytes when the file began
  uint32_t skipped_ = 0;
  uint32_t renamed_ = 0;
  std::string source_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point lastDraw_{};
};

// The summary of a job on standard output: files done of `given`, files
// written below `outputDirectory` (native; empty for a test run, which
// writes nothing), how many of them under another name than their own
// because it was taken, and how many were skipped as there already.
// On `out` in place of standard output (--json keeps that for its records).
void printSummary(const TerminalSink& terminal, size_t given, const std::string& outputDirectory,
                  FILE* out = stdout);
// After an interrupt: the line saying how far the job got; the exit status.
int reportInterrupt(const TerminalSink& terminal, size_t given);

// A duration as "m:ss", or "h:mm:ss" from an hour on.
std::string humanDuration(uint64_t seconds);

// Abort on request: the first SIGINT, SIGTERM or SIGHUP asks the job to stop
// at its next check; a second one of the same kind ends the program at once.
// The handler stays until restoreInterruptHandling puts back what was there.
void installInterruptHandler();
void restoreInterruptHandling();
bool interruptRequested();
// A directory the run made that a second interrupt removes with its content
// before the program ends (links in it are removed, never followed), until
// forgotten; for a hidden or temporary directory that a normal end removes
// or renames itself. Up to four at a time.
void removeOnAbruptExit(const std::string& path);
void forgetOnAbruptExit(const std::string& path);
// The exit status after an interrupt: 128 + the signal (130 for Ctrl+C).
int interruptExitStatus();

}  // namespace miroha::cli
