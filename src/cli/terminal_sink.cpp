/*
 * Turns a job's callbacks into log lines, a redrawn progress line and the counters that
 * printSummary and reportInterrupt read at the end. Lines that stay on screen go through writeLine
 * or listFile, which erase the progress line, print, and ask for it to be redrawn, so the two
 * never mix on one row. Interrupts live in file-level state beside the class: the handler records
 * the first signal, isCancelled passes it on to the job, and a repeat of that signal removes the
 * listed directories and ends the process.
 */
#include "cli/terminal_sink.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "cli/display.h"
#include "core/byte_size.h"
#include "i18n/catalogue.h"
#include "i18n/log_line.h"
#include "i18n/localization.h"
#include "cli/messages.h"
#include "platform/encoding.h"
#include "platform/file_system.h"

namespace miroha::cli {
namespace {

// Zero until the first interrupt, then that signal's number; the shown code never resets it, so
// the exit status can still be derived from it after the job has stopped.
volatile sig_atomic_t interruptSignal = 0;

// What the run made that a second interrupt, which ends the program at once,
// removes with it (a directory tree, links not followed): paths copied into
// fixed slots, so that the signal handler reads them without allocating.
// `state` is 0 for a free slot, 1 while it is filled or emptied, 2 while it
// lists a path.
struct AbruptExitSlot {
  std::atomic<int> state{0};
  char path[4096] = {};
};
AbruptExitSlot abruptExitSlots[4];

// Runs inside the signal handler. Only state 2 is acted on, so a slot caught half copied (state 1)
// is passed over and a truncated path is never removed.
void removeListedTrees() {
  for (AbruptExitSlot& slot : abruptExitSlots) {
    if (slot.state.load() == 2) platform::removeTreeNow(slot.path);
  }
}

// The handlers found before installInterruptHandler, for restoreInterruptHandling.
struct sigaction previousActions[3];
bool handlerInstalled = false;
constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

// After a SIGINT, a SIGTERM is ignored here, while another SIGINT goes on to the clean-up and ends
// the program.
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
  removeListedTrees();
  // With the default action back, the raised signal ends the process as killed by that signal,
  // which a calling shell can see. It is blocked while this handler runs and so takes effect on
  // return.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}


// The columns of the terminal `descriptor` is, so that the progress line
// never wraps; a usual width where it does not say.
size_t terminalColumns(int descriptor) {
  winsize size{};
  // A terminal that reports 0 or fewer than 20 columns is treated like one that gives no answer.
  if (::ioctl(descriptor, TIOCGWINSZ, &size) == 0 && size.ws_col >= 20) return size.ws_col;
  return 80;
}

}  // namespace

void printSummary(const TerminalSink& terminal, size_t given, const std::string& outputDirectory,
                  FILE* out) {
  const std::string done = std::to_string(terminal.doneFiles());
  const std::string all = std::to_string(given);
  const std::string written = std::to_string(terminal.written());
  const std::string renamed = std::to_string(terminal.renamed());
  std::string summary;
  // Each count words its own files, in the form the language gives it.
  if (outputDirectory.empty()) {
    // The plural form follows `given`, the count of all files, while the text also receives the
    // number finished.
    const std::string tested = formatCounted("cli.test.summary.tested", given, {done, all});
    const std::string wouldWrite =
        formatCounted("cli.test.summary.would-write", terminal.written(), {written});
    summary = terminal.renamed() > 0
                  ? formatMessage("cli.test.summary.renamed", {tested, wouldWrite, renamed})
                  : formatMessage("cli.test.summary", {tested, wouldWrite});
  } else {
    summary = formatMessage(
        "cli.summary", {formatCounted("cli.summary.done", given, {done, all}),
                        formatCounted("cli.summary.written", terminal.written(),
                                      {written, outputDirectory})});
    // The finished sentence becomes the first argument of the next message, so the renamed and
    // skipped parts wrap around it and a translation can place them freely.
    if (terminal.renamed() > 0) summary = formatMessage("cli.summary.renamed", {summary, renamed});
  }
  if (terminal.skipped() > 0) {
    summary = formatCounted("cli.summary.skipped", terminal.skipped(),
                            {summary, std::to_string(terminal.skipped())});
  }
  std::fprintf(out, "%s\n", escapeForDisplay(summary).c_str());
  std::fflush(out);
}

int reportInterrupt(const TerminalSink& terminal, size_t given) {
  std::fprintf(stderr, "miroha: %s\n",
               escapeForDisplay(formatCounted("cli.interrupted", given,
                                              {std::to_string(terminal.doneFiles()),
                                               std::to_string(given)}))
                   .c_str());
  return interruptExitStatus();
}


// 75 gives "1:15", 3599 gives "59:59" and 3725 gives "1:02:05"; minutes are padded to two digits
// only when hours precede them.
std::string humanDuration(uint64_t seconds) {
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu",
                  static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned long long>(seconds / 60 % 60),
                  static_cast<unsigned long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60));
  }
  return text;
}

void installInterruptHandler() {
  // A second installation would save onInterrupt itself as the previous action, and restoring
  // could then no longer bring back the original handlers.
  if (handlerInstalled) return;
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  // Without SA_RESTART, a blocking system call that the signal interrupts can return EINTR instead
  // of being resumed, so callers must be ready for that.
  action.sa_flags = 0;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kInterruptSignals); ++i) {
    sigaction(kInterruptSignals[i], &action, &previousActions[i]);
  }
  handlerInstalled = true;
}

// Puts back the saved actions by the same index they were stored under. A recorded interrupt stays
// recorded, so interruptRequested keeps answering true afterwards.
void restoreInterruptHandling() {
  if (!handlerInstalled) return;
  for (size_t i = 0; i < std::size(kInterruptSignals); ++i) {
    sigaction(kInterruptSignals[i], &previousActions[i], nullptr);
  }
  handlerInstalled = false;
}

void removeOnAbruptExit(const std::string& path) {
  // The path needs room for its terminating zero; one that does not fit is left unlisted rather
  // than cut, since a cut path would name something else.
  if (path.size() >= sizeof abruptExitSlots[0].path) return;
  for (AbruptExitSlot& slot : abruptExitSlots) {
    int expected = 0;
    // Moving the state from 0 to 1 claims the slot atomically, so two threads cannot fill the same
    // one.
    if (!slot.state.compare_exchange_strong(expected, 1)) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    // Published only after the copy is complete, because 2 is what lets the handler use the path.
    slot.state.store(2);
    return;
  }
}

void forgetOnAbruptExit(const std::string& path) {
  for (AbruptExitSlot& slot : abruptExitSlots) {
    int expected = 2;
    // The slot goes back to 1 before its text is cleared, so a signal arriving in between skips
    // it. The loop runs on after a match, so a path listed twice is forgotten in both slots.
    if (slot.path != path || !slot.state.compare_exchange_strong(expected, 1)) continue;
    slot.path[0] = '\0';
    slot.state.store(0);
  }
}

bool interruptRequested() { return interruptSignal != 0; }
int interruptExitStatus() { return 128 + interruptSignal; }

TerminalSink::TerminalSink(TerminalSettings settings, FILE* out)
    : settings_(settings),
      out_(out),
      interactive_(settings.showProgress && isatty(fileno(out)) != 0) {}

void TerminalSink::log(const LogRecord& record) { writeLine(lineOf(record)); }

void TerminalSink::logMessage(MessageId message, const char* name, int32_t reason) {
  LogRecord record{};
  record.message = message;
  record.name = name;
  record.reason = reason;
  log(record);
}

void TerminalSink::logStatus(const StatusContext* status, const char* name) {
  log(recordOfStatus(status, name));
}

std::string TerminalSink::lineOf(const LogRecord& record) const {
  // A null name must not reach shownName, which converts it without a check.
  if (record.name == nullptr) return i18n::logLine(record, nullptr);
  return i18n::logLine(record, shownName(record.name).c_str());
}

void TerminalSink::note(const LogRecord& record) {
  if (!settings_.listFiles) return;
  writeLine(lineOf(record), false);
}

void TerminalSink::ownLine(const std::string& text) { writeLine(text); }

void TerminalSink::writeLine(const std::string& line, bool counted) {
  // A silenced line still counts, because the exit status depends on the number of logged lines.
  if (!settings_.showLog) {
    if (counted) ++loggedLines_;
    return;
  }
  clearProgress();
  std::fprintf(out_, "%s\n", escapeForDisplay(line).c_str());
  std::fflush(out_);
  if (counted) ++loggedLines_;
  redrawProgress();
}

// Goes to standard output while the progress line is on `out_`; both may be the same terminal,
// hence the same erase and redraw as in writeLine.
void TerminalSink::listFile(const std::string& line) {
  clearProgress();
  std::fprintf(stdout, "%s\n", escapeForDisplay(line).c_str());
  std::fflush(stdout);
  redrawProgress();
}

std::string TerminalSink::shownName(const char* name) const {
  std::string native = platform::toNative(name);
  const std::string& input = settings_.standardInput;
  // The match must end at a path component: with "/tmp/in" as standard input, "/tmp/in/a" shows as
  // "-/a", but "/tmp/input" stays whole.
  if (!input.empty() && native.compare(0, input.size(), input) == 0 &&
      (native.size() == input.size() || native[input.size()] == '/')) {
    // Built by appending: GCC 12 warns falsely (-Wrestrict) of a replace at
    // the front of a string.
    std::string shown = "-";
    shown.append(native, input.size(), std::string::npos);
    return shown;
  }
  return native;
}

std::string TerminalSink::relativeToOutput(const char* path) const {
  const std::filesystem::path native(platform::toNative(path));
  if (settings_.outputDirectory.empty()) return native.string();
  // Later passes without a directory of their own are siblings of the
  // output directory: "../out01/...".
  const std::filesystem::path relative =
      native.lexically_relative(std::filesystem::path(settings_.outputDirectory));
  // An empty result means no relative form exists, so the full path is shown instead.
  return relative.empty() ? native.string() : relative.string();
}

std::string TerminalSink::progressLine(size_t columns) const {
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  // How far the job is: the files done, and of the current file the share
  // of its entries' bytes done (of its entries, where their index tells no
  // sizes), so that one huge entry weighs what it takes.
  double fraction = 0;
  if (totalFiles_ > 0) {
    double file = 0;
    // The counters run over the whole job; subtracting the values fileProgress saved when the
    // current file began leaves that file's own share.
    const uint64_t totalBytes = running_ ? totalEntryBytes - fileTotalBytes_ : 0;
    const uint64_t doneBytes = running_ ? doneEntryBytes - fileDoneBytes_ : 0;
    const uint32_t fileTotal = totalEntries_ - fileTotalEntries_;
    if (doneFiles_ < totalFiles_) {
      if (totalBytes > 0) {
        file = static_cast<double>(doneBytes) / static_cast<double>(totalBytes);
      } else if (fileTotal > 0) {
        file = static_cast<double>(doneEntries_ - fileDoneEntries_) / fileTotal;
      }
    }
    // With 3 of 10 files done and 50 of 200 bytes of the current one, this is (3 + 0.25) / 10,
    // shown as 32%. The cap keeps one file from counting as more than itself.
    fraction = (doneFiles_ + std::min(file, 1.0)) / totalFiles_;
  }
  const uint64_t bytes = running_ ? writtenBytes : 0;
  const std::string percent = std::to_string(static_cast<int>(fraction * 100)) + "%";
  const std::string rate = elapsed >= 0.5 ? shownByteSize(static_cast<uint64_t>(bytes / elapsed)) : "-";
  std::string left = "-";
  // Held back until there is enough to extrapolate from, which also avoids dividing by zero. After
  // 30 seconds at a quarter done, 30 * 0.75 / 0.25 gives 90 seconds, "1:30".
  if (fraction >= 0.01 && fraction < 1 && elapsed >= 1) {
    left = humanDuration(static_cast<uint64_t>(elapsed * (1 - fraction) / fraction + 0.5));
  }
  const std::string full = formatMessage(
      "cli.progress", {percent, std::to_string(doneFiles_), std::to_string(totalFiles_),
                       std::to_string(doneEntries_), std::to_string(totalEntries_),
                       shownByteSize(bytes), rate, left});
  const std::string withSource = source_.empty() ? full : full + "  " + source_;
  if (columns == 0) return withSource;
  const std::string forms[] = {
      withSource, full,
      formatMessage("cli.progress.brief",
                    {percent, std::to_string(doneFiles_), std::to_string(totalFiles_), left}),
      formatMessage("cli.progress.least", {percent, left})};
  // Ordered from fullest to shortest, so the first that fits says the most. If none fits, the
  // shortest is returned and redrawProgress cuts it to the width.
  for (const std::string& form : forms) {
    if (displayWidth(escapeForDisplay(form)) <= columns) return form;
  }
  return forms[3];
}

void TerminalSink::redrawProgress(bool force) {
  if (!interactive_) return;
  // Thousands of small entries would otherwise spend their time drawing.
  const auto now = std::chrono::steady_clock::now();
  // A default `lastDraw_` means nothing has been drawn yet, so the first call always draws.
  if (!force && lastDraw_ != std::chrono::steady_clock::time_point{} &&
      now - lastDraw_ < std::chrono::milliseconds(100)) {
    return;
  }
  lastDraw_ = now;
  // One column is left free so that the text never fills the row, where some terminals would wrap.
  const size_t columns = terminalColumns(fileno(out_)) - 1;
  std::fprintf(out_, "\r\033[K%s",
               fitToWidth(escapeForDisplay(progressLine(columns)), columns).c_str());
  std::fflush(out_);
  progressShown_ = true;
}

void TerminalSink::clearProgress() {
  // The flag is set only by a draw on a terminal, so no escape sequences reach a redirected
  // output.
  if (!progressShown_) return;
  std::fprintf(out_, "\r\033[K");
  progressShown_ = false;
}

bool TerminalSink::isCancelled() {
  if (!interruptRequested()) return false;
  // Asked between files, every file so far is finished; asked inside one,
  // that file stops short of its end.
  uint32_t unset = UINT32_MAX;
  // The exchange succeeds only for the first caller, so later checks cannot raise the count. While
  // it is still UINT32_MAX, doneFiles() is not capped by it.
  doneWhenStopped_.compare_exchange_strong(unset, doneFilesShared_.load());
  return true;
}

void TerminalSink::showSource(const char* text) {
  if (text == nullptr) return;
  const std::string native = platform::toNative(text);
  const size_t slash = native.find_last_of('/');
  source_ = slash == std::string::npos ? native : native.substr(slash + 1);
  redrawProgress();
}

void TerminalSink::fileProgress(uint32_t done, uint32_t total) {
  // A changed count means another file begins, so the present totals become its baseline. Repeated
  // calls with the same count must leave the baseline alone, or the file's share would fall back
  // to zero.
  if (done != doneFiles_) {
    fileDoneEntries_ = doneEntries_;
    fileTotalEntries_ = totalEntries_;
    fileDoneBytes_ = doneEntryBytes;
    fileTotalBytes_ = totalEntryBytes;
  }
  doneFiles_ = done;
  doneFilesShared_.store(done);
  totalFiles_ = total;
  redrawProgress();
}

void TerminalSink::entryProgress(uint32_t written, uint32_t done, uint32_t total) {
  written_ = written;
  doneEntries_ = done;
  totalEntries_ = total;
  redrawProgress();
}

void TerminalSink::showWritten(const WrittenFile& file) {
  if (settings_.listFiles && file.path != nullptr) listFile(relativeToOutput(file.path));
}

void TerminalSink::showSkipped(const char* path) {
  // Counted whether or not the files are listed, as the summary reports it in either case.
  ++skipped_;
  if (settings_.listFiles && path != nullptr) {
    listFile(formatMessage("cli.verbose.skipped", {relativeToOutput(path)}));
  }
}

void TerminalSink::showRenamed(const char*) { ++renamed_; }

void TerminalSink::finished() {
  // From here progressLine takes the byte counters as zero and no longer reads them.
  running_ = false;
  clearProgress();
}

}  // namespace miroha::cli
