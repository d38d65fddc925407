// The command line's ProgressSink: log lines on standard error in UTF-8, a
// progress line when standard error is a terminal, and Ctrl+C as abort.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/reporting.h"

namespace miroha::cli {

struct TerminalSettings {
  int32_t imageFormat = kImageFormatBmp;
  int32_t compressionLevel = kDefaultCompressionLevel;
};

class TerminalSink {
 public:
  TerminalSink(TerminalSettings settings, FILE* out);

  // Binds all ten slots of `sink` to this object.
  void bind(ProgressSink* sink);

  uint32_t loggedLines() const { return loggedLines_; }
  uint32_t written() const { return written_; }
  uint32_t doneFiles() const { return doneFiles_; }

  // Writes one log line: the message, then the name in parentheses.
  void logLine(const char* message, const char* name);

 private:
  static int32_t onIsCancelled(void* self);
  static int32_t onImageFormat(void* self);
  static int32_t onCompressionLevel(void* self);
  static void onShowSource(void* self, const char* text);
  static void onShowDestination(void* self, const char* text);
  static void onFileProgress(void* self, uint32_t done, uint32_t total);
  static void onEntryProgress(void* self, uint32_t written, uint32_t done, uint32_t total);
  static void onLog(void* self, const char* message, const char* name);
  static void onWaitWhilePaused(void* self);
  static void onFinished(void* self);

  void redrawProgress(bool force = false);
  void clearProgress();

  TerminalSettings settings_;
  FILE* out_;
  bool interactive_;
  bool progressShown_ = false;
  uint32_t loggedLines_ = 0;
  uint32_t doneFiles_ = 0, totalFiles_ = 0;
  uint32_t written_ = 0, doneEntries_ = 0, totalEntries_ = 0;
  std::string source_;
  std::chrono::steady_clock::time_point lastDraw_{};
};

// Ctrl+C handling: the first interrupt asks the job to stop at its next
// check; a second one ends the program at once.
void installInterruptHandler();
bool interruptRequested();

}  // namespace miroha::cli
