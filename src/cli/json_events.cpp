/*
 * Writes a job's events as JSON records, one object a line, while TerminalSink goes on writing the
 * lines for people. Each override calls its TerminalSink counterpart first and makes its record
 * afterwards. Everything goes through record(), which holds the stream's lock for the whole line
 * and then either flushes or leaves that to a thread. Some state lasts from call to call: start()
 * picks the type of the output records, reportBelow() the path prefix to swap, and showSource()
 * the file that fileProgress() names later, so these have to come before the events they affect.
 */
#include "cli/json_events.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <utility>

#include "core/messages.h"
#include "i18n/catalogue.h"
#include "i18n/localization.h"
#include "platform/encoding.h"

namespace miroha::cli {
namespace {

// A script reading the records as they come sees each within this time.
constexpr std::chrono::milliseconds kFlushInterval{50};

// Records a reader waits for: after them, nothing may stay in the buffer.
bool handedOnAtOnce(const char* type) {
  for (const char* urgent : {"start", "file-started", "file-finished", "interrupt", "summary"}) {
    if (std::strcmp(type, urgent) == 0) return true;
  }
  return false;
}

}  // namespace

JsonEvents::JsonEvents(TerminalSettings settings, FILE* terminal, FILE* out)
    : TerminalSink(std::move(settings), terminal), out_(out), writer_(out, JsonWriter::Layout::line) {
  try {
    // Started in the body, when the mutex, the condition variable and the flags it uses already
    // exist. wait_for gives up the mutex while it sleeps, so record() can set waiting_ in the
    // meantime.
    flusher_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(flushMutex_);
      while (!ending_) {
        flushWake_.wait_for(lock, kFlushInterval);
        // Reached on a timeout, a notify or a spurious wake alike; with nothing waiting, the loop
        // only looks at ending_ again.
        if (!waiting_) continue;
        // record() sets the flag only after its line is in the stream, so a line that misses this
        // flush has its flag set afterwards and goes out in the next round.
        waiting_ = false;
        // The stream's own lock keeps a record being written whole.
        std::fflush(out_);
      }
    });
  } catch (const std::exception&) {
    // No thread to spare: every record is handed on as it is written.
  }
}

JsonEvents::~JsonEvents() {
  {
    std::lock_guard<std::mutex> lock(flushMutex_);
    ending_ = true;
  }
  flushWake_.notify_one();
  // Joined before the members go: the thread uses them, and destroying a std::thread that is still
  // joinable ends the program. The fflush after it covers lines the thread left behind and the
  // case where no thread could be started.
  if (flusher_.joinable()) flusher_.join();
  std::fflush(out_);
}

// `fields` runs inside the open object and must leave it balanced: a key, then its value, with
// nested objects closed again. pathRecord("skipped", ...) gives {"type":"skipped","path":"/a/b"}.
// Closing the object leaves writer_ with no open container, so the next record starts without a
// comma.
template <typename Fields>
void JsonEvents::record(const char* type, Fields fields) {
  flockfile(out_);
  writer_.beginObject();
  writer_.key("type");
  writer_.value(type);
  fields();
  writer_.endObject();
  std::fputc('\n', out_);
  // Released before flushMutex_ is taken below. The flusher holds flushMutex_ while fflush waits
  // for the stream's lock, so holding both here in the opposite order could deadlock.
  funlockfile(out_);
  if (handedOnAtOnce(type) || !flusher_.joinable()) {
    std::fflush(out_);
    return;
  }
  std::lock_guard<std::mutex> lock(flushMutex_);
  waiting_ = true;
}

std::string JsonEvents::shownPath(const char* path) const {
  std::string shown = shownName(path);
  // The prefix counts only when it ends at a whole path component. With movedFrom_ "/o/.t" (5
  // characters) and movedTo_ "/o/x", "/o/.t/a" has '/' at index 5 and becomes "/o/x/a", while
  // "/o/.tb" stays as it is. So movedFrom_ must not end in a slash; an empty one turns the swap
  // off.
  if (!movedFrom_.empty() && shown.compare(0, movedFrom_.size(), movedFrom_) == 0 &&
      (shown.size() == movedFrom_.size() || shown[movedFrom_.size()] == '/')) {
    shown = movedTo_ + shown.substr(movedFrom_.size());
  }
  return shown;
}

void JsonEvents::text(const char* key, const char* internal) {
  writer_.key(key);
  if (internal == nullptr) {
    writer_.null();
  } else {
    writer_.value(platform::toNative(internal));
  }
}

void JsonEvents::start(const char* command, size_t given) {
  // test writes nothing: what convert would write is told as such, so that
  // no script takes it for a file on disk.
  writtenType_ = std::strcmp(command, "test") == 0 ? "would-write" : "written";
  record("start", [&] {
    writer_.key("version");
    writer_.value(kJsonEventsVersion);
    writer_.key("command");
    writer_.value(command);
    writer_.key("files");
    writer_.value(static_cast<uint64_t>(given));
  });
}

void JsonEvents::reportBelow(std::string from, std::string to) {
  movedFrom_ = std::move(from);
  movedTo_ = std::move(to);
}

void JsonEvents::pathRecord(const char* type, const char* path) {
  record(type, [&] {
    writer_.key("path");
    writer_.value(shownPath(path));
  });
}

void JsonEvents::manifest(const char* path) { pathRecord("manifest", path); }

void JsonEvents::packed(const std::string& path, const std::string& name, uint64_t bytes) {
  record("packed", [&] {
    writer_.key("path");
    writer_.value(path);
    writer_.key("name");
    writer_.value(name);
    writer_.key("bytes");
    writer_.value(bytes);
  });
}

// Writes the same keys in the same order as logged(), with null where a plain line has nothing to
// tell, so a reader finds one shape for every "log" record.
void JsonEvents::recordLine(const std::string& text, const char* name) {
  record("log", [&] {
    writer_.key("id");
    writer_.value(messageIdentifier(MessageId::none));
    writer_.key("key");
    writer_.value("");
    writer_.key("message");
    writer_.value(text);
    writer_.key("argument");
    writer_.null();
    writer_.key("name");
    if (name == nullptr) {
      writer_.null();
    } else {
      writer_.value(name);
    }
    for (const char* none : {"reason", "refusal", "purpose"}) {
      writer_.key(none);
      writer_.null();
    }
  });
}

void JsonEvents::packWritten(const std::string& path, const std::string& directory,
                             uint64_t bytes) {
  record("written", [&] {
    writer_.key("path");
    writer_.value(path);
    writer_.key("source");
    writer_.value(directory);
    writer_.key("kind");
    writer_.value("archive");
    writer_.key("bytes");
    writer_.value(bytes);
  });
}

void JsonEvents::packSummary(size_t entries, size_t appended, bool written, uint64_t bytes,
                             int status) {
  record("summary", [&] {
    writer_.key("given");
    writer_.value(uint64_t{1});
    writer_.key("refused");
    writer_.value(uint64_t{0});
    writer_.key("entries");
    writer_.value(static_cast<uint64_t>(entries));
    writer_.key("appended");
    writer_.value(static_cast<uint64_t>(appended));
    writer_.key("written");
    writer_.value(static_cast<uint64_t>(written ? 1 : 0));
    writer_.key("bytes");
    writer_.value(bytes);
    writer_.key("logged");
    writer_.value(static_cast<uint64_t>(loggedLines()));
    writer_.key("status");
    // The cast chooses an overload: a plain int would be ambiguous between the uint64_t, int64_t
    // and bool forms of value().
    writer_.value(static_cast<int64_t>(status));
  });
}

void JsonEvents::interrupt(int signal, size_t given) {
  record("interrupt", [&] {
    writer_.key("signal");
    writer_.value(static_cast<int64_t>(signal));
    writer_.key("files");
    writer_.value(static_cast<uint64_t>(doneFiles()));
    writer_.key("given");
    writer_.value(static_cast<uint64_t>(given));
  });
}

void JsonEvents::summary(size_t given, uint32_t refused, int status) {
  record("summary", [&] {
    // The pairs widen every count to uint64_t and fix the order of the fields in the record.
    const std::pair<const char*, uint64_t> counts[] = {
        {"given", given},
        {"refused", refused},
        {"files", doneFiles()},
        {"totalFiles", totalFiles},
        {"written", written()},
        {"bytes", writtenBytes},
        {"renamed", renamed()},
        {"skipped", skipped()},
        {"entries", doneEntries},
        {"totalEntries", totalEntries},
        {"logged", loggedLines()},
    };
    for (const auto& [key, count] : counts) {
      writer_.key(key);
      writer_.value(count);
    }
    writer_.key("status");
    writer_.value(static_cast<int64_t>(status));
  });
}

void JsonEvents::showSource(const char* path) {
  TerminalSink::showSource(path);
  // Without a path no record is made, and source_ keeps the file named before.
  if (path == nullptr) return;
  source_ = shownPath(path);
  record("file-started", [&] {
    writer_.key("path");
    writer_.value(source_);
  });
}

void JsonEvents::fileProgress(uint32_t done, uint32_t total) {
  TerminalSink::fileProgress(done, total);
  // Only a rise in the count makes a record: calls with done 0, 1, 1, 2 give one for 1 and one for
  // 2. A jump from 1 to 3 would give a single record, under the current source_.
  if (done <= lastDone_) return;
  lastDone_ = done;
  record("file-finished", [&] {
    writer_.key("path");
    writer_.value(source_);
    writer_.key("done");
    writer_.value(static_cast<uint64_t>(done));
    writer_.key("total");
    writer_.value(static_cast<uint64_t>(total));
    // A file the job was stopped in the middle of counts as done, though
    // it is not finished.
    writer_.key("complete");
    writer_.value(doneFiles() >= done);
  });
}

void JsonEvents::logged(const char* type, const LogRecord& log) {
  record(type, [&] {
    writer_.key("id");
    writer_.value(messageIdentifier(log.message));
    writer_.key("key");
    writer_.value(messageInfo(log.message).key);
    writer_.key("message");
    writer_.value(i18n::wordRecord(log));
    // Goes through text(), which only converts to the native form; the name below goes through
    // shownPath() and so follows reportBelow() as well.
    text("argument", log.argument);
    writer_.key("name");
    if (log.name == nullptr) {
      writer_.null();
    } else {
      writer_.value(shownPath(log.name));
    }
    writer_.key("reason");
    // Both conditions are needed for the object: a nonzero errno, and a record that i18n says
    // takes a system reason. Otherwise the key stays, with null.
    if (log.reason != 0 && i18n::takesSystemReason(log)) {
      writer_.beginObject();
      writer_.key("errno");
      writer_.value(static_cast<int64_t>(log.reason));
      writer_.key("text");
      writer_.value(i18n::systemReason(log.reason));
      writer_.endObject();
    } else {
      writer_.null();
    }
    writer_.key("refusal");
    // The worded refusal also decides whether there is one: an empty text gives null, and frame,
    // reason and value are not looked at.
    const std::string refusal = i18n::wordRefusal(log);
    if (refusal.empty()) {
      writer_.null();
    } else {
      writer_.beginObject();
      writer_.key("frame");
      writer_.value(messageInfo(log.refusalFrame).key);
      writer_.key("reason");
      writer_.value(messageInfo(log.refusalReason).key);
      writer_.key("value");
      writer_.value(log.refusalValue);
      writer_.key("text");
      writer_.value(refusal);
      writer_.endObject();
    }
    writer_.key("purpose");
    // The purpose fields are read for this one message only; every other record gets null here.
    if (log.message == MessageId::coreAllocFailed) {
      writer_.beginObject();
      writer_.key("key");
      writer_.value(messageInfo(log.purpose).key);
      text("argument", log.purposeArgument);
      writer_.key("size");
      writer_.value(static_cast<uint64_t>(log.size));
      writer_.endObject();
    } else {
      writer_.null();
    }
  });
}

void JsonEvents::log(const LogRecord& record) {
  TerminalSink::log(record);
  logged("log", record);
}

void JsonEvents::note(const LogRecord& record) {
  TerminalSink::note(record);
  logged("note", record);
}

void JsonEvents::showWritten(const WrittenFile& file) {
  TerminalSink::showWritten(file);
  if (file.path == nullptr) return;
  // The type is the one start() chose, so a test run reports "would-write" here with the same
  // fields.
  record(writtenType_, [&] {
    writer_.key("path");
    writer_.value(shownPath(file.path));
    writer_.key("source");
    if (file.source == nullptr) {
      writer_.null();
    } else {
      writer_.value(shownPath(file.source));
    }
    writer_.key("kind");
    writer_.value(writtenKindName(file.kind));
    writer_.key("bytes");
    writer_.value(file.bytes);
  });
}

void JsonEvents::showSkipped(const char* path) {
  TerminalSink::showSkipped(path);
  if (path != nullptr) pathRecord("skipped", path);
}

void JsonEvents::showRenamed(const char* path) {
  TerminalSink::showRenamed(path);
  if (path != nullptr) pathRecord("renamed", path);
}

}  // namespace miroha::cli
