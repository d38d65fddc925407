// The command line's ProgressSink: log lines on standard error in the user's
// language (UTF-8, control characters escaped, the system's reason after the
// messages that stem from a failed system call), a progress line when
// standard error is a terminal, and Ctrl+C, SIGTERM and SIGHUP as abort.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/reporting.h"

namespace miroha::cli {

struct TerminalSettings {
  bool showProgress = true;  // still only when the output is a terminal
  // -v: each file written, and each entry skipped, on standard output,
  // relative to `outputDirectory` (native, absolute).
  bool listFiles = false;
  std::string outputDirectory;
};

class TerminalSink {
 public:
  TerminalSink(TerminalSettings settings, FILE* out);

  // Binds every slot of `sink` to this object.
  void bind(ProgressSink* sink);

  uint32_t loggedLines() const { return loggedLines_; }
  uint32_t written() const { return written_; }
  uint32_t doneFiles() const { return doneFiles_; }
  // Entries skipped because their file was there already.
  uint32_t skipped() const { return skipped_; }

  // Writes one log line for what the core reported: the message worded in
  // the user's language, the name (CP932, may be null) in parentheses, and
  // the system's reason when there is one and the message stems from a
  // system call.
  void logRecord(const LogRecord& record);
  // The same for a core message by identifier, or for the error recorded in
  // `status`, concerning `name`.
  void logMessage(MessageId message, const char* name, int32_t reason = 0);
  void logStatus(const StatusContext* status, const char* name);
  // The same for a message worded already (UTF-8).
  void logWorded(const std::string& worded, const char* name, int32_t reason, bool takesReason);

  // Writes a line of the command line's own (UTF-8), escaped, counted as a
  // logged line.
  void ownLine(const std::string& text);

 private:
  static int32_t onIsCancelled(void* self);
  static void onShowSource(void* self, const char* text);
  static void onShowDestination(void* self, const char* text);
  static void onFileProgress(void* self, uint32_t done, uint32_t total);
  static void onEntryProgress(void* self, uint32_t written, uint32_t done, uint32_t total);
  static void onLog(void* self, const char* message, const char* name);
  static void onLogRecord(void* self, const LogRecord& record);
  static void onWaitWhilePaused(void* self);
  static void onFinished(void* self);
  static void onShowWritten(void* self, const char* path);
  static void onShowSkipped(void* self, const char* path);

  void writeLine(const std::string& line);
  void redrawProgress(bool force = false);
  void clearProgress();
  // A line of -v on standard output.
  void listFile(const std::string& line);
  // `path` (internal, absolute) relative to the output directory, native.
  std::string relativeToOutput(const char* path) const;

  TerminalSettings settings_;
  FILE* out_;
  bool interactive_;
  bool progressShown_ = false;
  uint32_t loggedLines_ = 0;
  uint32_t doneFiles_ = 0, totalFiles_ = 0;
  uint32_t written_ = 0, doneEntries_ = 0, totalEntries_ = 0;
  uint32_t skipped_ = 0;
  std::string source_;
  std::chrono::steady_clock::time_point lastDraw_{};
};

// Abort on request: the first SIGINT, SIGTERM or SIGHUP asks the job to stop
// at its next check; a second one of the same kind ends the program at once.
void installInterruptHandler();
bool interruptRequested();
// The exit status after an interrupt: 128 + the signal (130 for Ctrl+C).
int interruptExitStatus();

}  // namespace miroha::cli
