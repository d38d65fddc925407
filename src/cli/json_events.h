// `--json` of convert, test, unpack and pack: the job's events as JSON Lines
// on standard output, one object a line, for scripts; the human lines stay
// on standard error as the terminal's listener writes them (none with -q).
//
// Every object has a "type"; the first line ("start") carries the schema's
// "version" (kJsonEventsVersion), which grows only when a field changes its
// meaning or goes away (new types and fields may come without it). Paths are
// native and absolute ("-" for standard input); texts are UTF-8. The types:
//   start          version, command, files (the count of FILE operands)
//   file-started   path: an input file the job begins with
//   file-finished  path, done, total: the files done so far of all;
//                  complete: false for the file an interrupt cut short
//   written        path (the output file), source (the entry's full path it
//                  was made from, null when none), kind ("stored", "picture",
//                  "text"; "archive" for the archive pack wrote), bytes
//   would-write    the same fields, for test: a file convert would write
//   skipped        path: an entry left out because its file was there
//   renamed        path: a file just written under another name than its
//                  entry's own, that one being taken
//   log, note      id (the message's identifier, "jobOpenFailed"; "none"
//                  for a text without one), key (its catalogue key, "" for
//                  none), message (worded in the user's language), argument,
//                  name (what it concerns), reason (null, or errno and text:
//                  the system's reason), refusal (null, or frame, reason,
//                  value and text: why the most likely format refused the
//                  file), purpose (null, or key, argument and size: what
//                  memory that could not be had was for); a text without a
//                  field is null
//   manifest       path: a manifest unpack wrote
//   packed         path (the file read), name (the entry's name in the
//                  archive), bytes
//   interrupt      signal, files (done), given
//   summary        the last line: given, refused (inputs left out before
//                  the job), files, totalFiles, written, bytes, renamed,
//                  skipped, entries, totalEntries, logged (log records and
//                  the command's own lines), status (the exit status)
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "cli/json_writer.h"
#include "cli/terminal_sink.h"

namespace miroha::cli {

inline constexpr uint64_t kJsonEventsVersion = 1;

class JsonEvents : public TerminalSink {
 public:
  // The human lines go to `terminal` as TerminalSink writes them, the
  // records to `out`, each flushed as it is written.
  JsonEvents(TerminalSettings settings, FILE* terminal, FILE* out);
  // Hands on what is still waiting.
  ~JsonEvents() override;

  // The first line: the command ("convert") and the count of its FILE
  // operands.
  void start(const char* command, size_t given);
  // Paths below `from` (native) are reported below `to`: unpack makes a
  // replacing unpack in a hidden directory and moves it into place.
  void reportBelow(std::string from, std::string to);
  // A manifest unpack wrote beside an archive's directory (internal path).
  void manifest(const char* path);
  // A file pack read into the archive as `name`.
  void packed(const std::string& path, const std::string& name, uint64_t bytes);
  // A log record without identifier for a line of the command's own
  // (UTF-8, worded already), which the caller writes to the terminal;
  // `name` (native) may be null.
  void recordLine(const std::string& text, const char* name = nullptr);
  // The archive pack wrote (native), made from `directory`.
  void packWritten(const std::string& path, const std::string& directory, uint64_t bytes);
  // The last line of pack: the entries of the archive (its top level), how
  // many of them the manifest did not list, whether it was written, and the
  // exit status.
  void packSummary(size_t entries, size_t appended, bool written, uint64_t bytes, int status);
  // After an interrupt by `signal`, before the summary.
  void interrupt(int signal, size_t given);
  // The last line, with the exit status the command returns.
  void summary(size_t given, uint32_t refused, int status);

  void showSource(const char* path) override;
  void fileProgress(uint32_t done, uint32_t total) override;
  void log(const LogRecord& record) override;
  void note(const LogRecord& record) override;
  void showWritten(const WrittenFile& file) override;
  void showSkipped(const char* path) override;
  void showRenamed(const char* path) override;

 private:
  // One record: "type" first, then what `fields` writes.
  template <typename Fields>
  void record(const char* type, Fields fields);
  // A record of `type` whose one field is `path` (internal).
  void pathRecord(const char* type, const char* path);
  // The record of a log line or a note.
  void logged(const char* type, const LogRecord& record);
  // `path` (internal) as the records name it.
  std::string shownPath(const char* path) const;
  // A text field, null for none.
  void text(const char* key, const char* internal);

  FILE* out_;
  JsonWriter writer_;
  // Records are handed on at once at a file's start and end, an interrupt
  // and the summary; the others go out with them or, at the latest, when
  // the flusher wakes (every kFlushInterval) and finds some waiting: one
  // write for many records, none kept back for long.
  std::mutex flushMutex_;
  std::condition_variable flushWake_;
  bool waiting_ = false;  // records written since the last flush
  bool ending_ = false;
  std::thread flusher_;
  const char* writtenType_ = "written";  // "would-write" for test
  std::string source_;  // the input file under way, as shown
  uint32_t lastDone_ = 0;
  std::string movedFrom_, movedTo_;
};

}  // namespace miroha::cli
