#include "cli/terminal_sink.h"

#include <unistd.h>

#include <chrono>
#include <csignal>

#include "platform/encoding.h"

namespace miroha::cli {
namespace {

volatile sig_atomic_t interrupted = 0;

void onInterrupt(int) {
  interrupted = 1;
  std::signal(SIGINT, SIG_DFL);
}

TerminalSink* self(void* userData) { return static_cast<TerminalSink*>(userData); }

}  // namespace

void installInterruptHandler() { std::signal(SIGINT, onInterrupt); }
bool interruptRequested() { return interrupted != 0; }

TerminalSink::TerminalSink(TerminalSettings settings, FILE* out)
    : settings_(settings), out_(out), interactive_(isatty(fileno(out)) != 0) {}

void TerminalSink::bind(ProgressSink* sink) {
  bindIsCancelled(sink, onIsCancelled, this);
  bindImageFormat(sink, onImageFormat, this);
  bindCompressionLevel(sink, onCompressionLevel, this);
  bindShowSource(sink, onShowSource, this);
  bindShowDestination(sink, onShowDestination, this);
  bindFileProgress(sink, onFileProgress, this);
  bindEntryProgress(sink, onEntryProgress, this);
  bindLog(sink, onLog, this);
  bindWaitWhilePaused(sink, onWaitWhilePaused, this);
  bindFinished(sink, onFinished, this);
}

void TerminalSink::logLine(const char* message, const char* name) {
  if (message == nullptr && name == nullptr) return;
  std::string line = platform::toNative(message != nullptr ? message : "");
  if (name != nullptr) line += "(" + platform::toNative(name) + ")";
  clearProgress();
  std::fprintf(out_, "%s\n", line.c_str());
  std::fflush(out_);
  ++loggedLines_;
  redrawProgress(true);
}

void TerminalSink::redrawProgress(bool force) {
  if (!interactive_) return;
  // Thousands of small entries would otherwise spend their time drawing.
  const auto now = std::chrono::steady_clock::now();
  if (!force && progressShown_ && now - lastDraw_ < std::chrono::milliseconds(50)) return;
  lastDraw_ = now;
  // The line is cut to a usual terminal width so it never wraps.
  std::string line = "[" + std::to_string(doneFiles_) + "/" + std::to_string(totalFiles_) +
                     "] entries " + std::to_string(doneEntries_) + "/" +
                     std::to_string(totalEntries_) + ", written " + std::to_string(written_);
  if (!source_.empty()) line += "  " + source_;
  if (line.size() > 78) line = line.substr(0, 75) + "...";
  std::fprintf(out_, "\r\033[K%s", line.c_str());
  std::fflush(out_);
  progressShown_ = true;
}

void TerminalSink::clearProgress() {
  if (!progressShown_) return;
  std::fprintf(out_, "\r\033[K");
  progressShown_ = false;
}

int32_t TerminalSink::onIsCancelled(void*) { return interruptRequested() ? 1 : 0; }
int32_t TerminalSink::onImageFormat(void* s) { return self(s)->settings_.imageFormat; }
int32_t TerminalSink::onCompressionLevel(void* s) { return self(s)->settings_.compressionLevel; }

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
  self(s)->logLine(message, name);
}

void TerminalSink::onWaitWhilePaused(void*) {}
void TerminalSink::onFinished(void* s) { self(s)->clearProgress(); }

}  // namespace miroha::cli
