#include "cli/terminal_sink.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>

#include "cli/display.h"
#include "i18n/catalogue.h"
#include "i18n/localization.h"
#include "cli/messages.h"
#include "platform/encoding.h"
#include "platform/file_system.h"

namespace miroha::cli {
namespace {

volatile sig_atomic_t interruptSignal = 0;

void onInterrupt(int signal) {
  if (interruptSignal == 0) {
    interruptSignal = signal;
    return;
  }
  if (signal != interruptSignal) return;
  // The same signal again ends the program at once, without the default
  // handler's leftovers: the files being written under hidden names (where
  // the file system has no unnamed ones) are removed first.
  platform::removeOwnHiddenFiles();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

TerminalSink* self(void* userData) { return static_cast<TerminalSink*>(userData); }

// A usual terminal width, so that the progress line never wraps.
constexpr size_t kProgressColumns = 78;

}  // namespace

void installInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  action.sa_flags = 0;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool interruptRequested() { return interruptSignal != 0; }
int interruptExitStatus() { return 128 + interruptSignal; }

TerminalSink::TerminalSink(TerminalSettings settings, FILE* out)
    : settings_(settings),
      out_(out),
      interactive_(settings.showProgress && isatty(fileno(out)) != 0) {}

void TerminalSink::bind(ProgressSink* sink) {
  bindIsCancelled(sink, onIsCancelled, this);
  bindShowSource(sink, onShowSource, this);
  bindShowDestination(sink, onShowDestination, this);
  bindFileProgress(sink, onFileProgress, this);
  bindEntryProgress(sink, onEntryProgress, this);
  bindLog(sink, onLog, this);
  bindWaitWhilePaused(sink, onWaitWhilePaused, this);
  bindFinished(sink, onFinished, this);
  bindLogRecord(sink, onLogRecord, this);
  bindShowWritten(sink, onShowWritten, this);
  bindShowSkipped(sink, onShowSkipped, this);
}

void TerminalSink::logRecord(const LogRecord& record) {
  logWorded(i18n::wordRecord(record), record.name, record.reason, i18n::takesSystemReason(record));
}

void TerminalSink::logMessage(MessageId message, const char* name, int32_t reason) {
  logWorded(i18n::wordMessage(message, nullptr), name, reason,
            (messageInfo(message).flags & kSystemReason) != 0);
}

void TerminalSink::logStatus(const StatusContext* status, const char* name) {
  logRecord(recordOfStatus(status, name));
}

void TerminalSink::logWorded(const std::string& worded, const char* name, int32_t reason,
                             bool takesReason) {
  std::string line = worded;
  if (name != nullptr) line = formatMessage("cli.log.with-name", {line, platform::toNative(name)});
  if (reason != 0 && takesReason) {
    line = formatMessage("cli.log.with-reason", {line, i18n::systemReason(reason)});
  }
  writeLine(line);
}

void TerminalSink::ownLine(const std::string& text) { writeLine(text); }

void TerminalSink::writeLine(const std::string& line) {
  clearProgress();
  std::fprintf(out_, "%s\n", escapeForDisplay(line).c_str());
  std::fflush(out_);
  ++loggedLines_;
  redrawProgress(true);
}

void TerminalSink::listFile(const std::string& line) {
  clearProgress();
  std::fprintf(stdout, "%s\n", escapeForDisplay(line).c_str());
  std::fflush(stdout);
  redrawProgress(true);
}

std::string TerminalSink::relativeToOutput(const char* path) const {
  const std::filesystem::path native(platform::toNative(path));
  if (settings_.outputDirectory.empty()) return native.string();
  // Later passes without a directory of their own are siblings of the
  // output directory: "../out01/...".
  const std::filesystem::path relative =
      native.lexically_relative(std::filesystem::path(settings_.outputDirectory));
  return relative.empty() ? native.string() : relative.string();
}

void TerminalSink::redrawProgress(bool force) {
  if (!interactive_) return;
  // Thousands of small entries would otherwise spend their time drawing.
  const auto now = std::chrono::steady_clock::now();
  if (!force && progressShown_ && now - lastDraw_ < std::chrono::milliseconds(50)) return;
  lastDraw_ = now;
  std::string line =
      formatMessage("cli.progress", {std::to_string(doneFiles_), std::to_string(totalFiles_),
                                     std::to_string(doneEntries_), std::to_string(totalEntries_),
                                     std::to_string(written_)});
  if (!source_.empty()) line += "  " + source_;
  std::fprintf(out_, "\r\033[K%s", fitToWidth(escapeForDisplay(line), kProgressColumns).c_str());
  std::fflush(out_);
  progressShown_ = true;
}

void TerminalSink::clearProgress() {
  if (!progressShown_) return;
  std::fprintf(out_, "\r\033[K");
  progressShown_ = false;
}

int32_t TerminalSink::onIsCancelled(void*) { return interruptRequested() ? 1 : 0; }

void TerminalSink::onShowSource(void* s, const char* text) {
  if (text == nullptr) return;
  const std::string native = platform::toNative(text);
  const size_t slash = native.find_last_of('/');
  self(s)->source_ = slash == std::string::npos ? native : native.substr(slash + 1);
  self(s)->redrawProgress();
}

void TerminalSink::onShowDestination(void*, const char*) {}

void TerminalSink::onFileProgress(void* s, uint32_t done, uint32_t total) {
  self(s)->doneFiles_ = done;
  self(s)->totalFiles_ = total;
  self(s)->redrawProgress();
}

void TerminalSink::onEntryProgress(void* s, uint32_t written, uint32_t done, uint32_t total) {
  TerminalSink* sink = self(s);
  sink->written_ = written;
  sink->doneEntries_ = done;
  sink->totalEntries_ = total;
  sink->redrawProgress();
}

void TerminalSink::onLog(void* s, const char* message, const char* name) {
  // Only texts without an identifier come this way.
  if (message == nullptr && name == nullptr) return;
  self(s)->logWorded(platform::toNative(message != nullptr ? message : ""), name, 0, false);
}

void TerminalSink::onLogRecord(void* s, const LogRecord& record) { self(s)->logRecord(record); }

void TerminalSink::onShowWritten(void* s, const char* path) {
  TerminalSink* sink = self(s);
  if (sink->settings_.listFiles && path != nullptr) sink->listFile(sink->relativeToOutput(path));
}

void TerminalSink::onShowSkipped(void* s, const char* path) {
  TerminalSink* sink = self(s);
  ++sink->skipped_;
  if (sink->settings_.listFiles && path != nullptr) {
    sink->listFile(formatMessage("cli.verbose.skipped", {sink->relativeToOutput(path)}));
  }
}

void TerminalSink::onWaitWhilePaused(void*) {}
void TerminalSink::onFinished(void* s) { self(s)->clearProgress(); }

}  // namespace miroha::cli
