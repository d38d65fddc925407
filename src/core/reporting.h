// The two records through which every part of a conversion job reports: the
// StatusContext (first error of the current unit of work, stack of entry
// names) and the ProgressSink (the listener of a job's events, with its
// counters).
//
// Every operation accepts a null record and then does nothing, returning 0,
// null or its documented default. Texts are zero-terminated CP932.
#pragma once

#include <cstdint>
#include <memory>

#include "core/messages.h"

namespace miroha {

struct StatusContext {
  char* message;  // recorded error text, always zero-terminated
  uint32_t messageCapacity;
  char** nameSlots;  // entry-name stack; slots above nameTop are null
  uint32_t nameTop;  // 0: only the bottom entry exists
  uint32_t nameSlotCount;
  int32_t errorSet;  // 1 once an error is recorded, until clearError
  // The system's reason (an errno value) behind the recorded error: what the
  // platform layer last saw fail when the error was recorded; 0 for none.
  int32_t systemError;
  // What the recorded error is, for a front end to word in its own language:
  // its message (none for a text without one), for an allocation failure
  // what the memory was for and how much, and where the message's argument
  // is kept in `message` (after the rendered text's terminator; 0: none).
  MessageId messageId;
  MessageId purposeId;
  uint32_t allocationSize;
  uint32_t argumentOffset;
  // Why the most likely format refused the data of this unit of work, when
  // none took it (see noteRefusal); cleared with the error.
  MessageId refusalFrame;
  MessageId refusalReason;
  uint64_t refusalValue;
  uint8_t refusalLikelihood;
};

// How sure a format is that refused data was meant to be its own.
enum RefusalLikelihood : uint8_t {
  kRefusalNone = 0,
  // Its header is laid out as the format's headers are, though nothing
  // marks it as such (a PAK version 4 archive, a GRP picture).
  kRefusalPlausible = 1,
  // It carries the format's signature (a PAK version 5 archive).
  kRefusalCertain = 2,
};

// A format's reason for not taking data it looked at: `frame` names the
// format (its "%s" takes the reason), `reason` says why (its "%s" takes
// `value`, a number). Of several, the first of the highest likelihood is
// kept. Recording a refusal is no error: hasError stays as it was.
void noteRefusal(StatusContext* context, uint8_t likelihood, MessageId frame, MessageId reason,
                 uint64_t value = 0);

// A new context whose message buffer holds `initialCapacity` bytes (0 means
// 1024) and whose name stack has 256 slots; null when memory runs out.
StatusContext* createStatusContext(uint16_t initialCapacity);
void destroyStatusContext(StatusContext* context);

// Clears the error, its system reason, and the platform's record of the last
// failed system call on this thread, so that a later error is paired only with
// a call of its own unit of work.
void clearError(StatusContext* context);
int32_t hasError(const StatusContext* context);
// The recorded text (borrowed; empty when nothing is recorded). Null only for a
// null context.
const char* errorText(const StatusContext* context);

// The first error wins: once an error is recorded, these do nothing until
// clearError. The error counts even when its text cannot be stored. Each takes
// systemError from platform::lastSystemError() as it records.
//
// A message by its identifier, with the argument (CP932, copied; null reads
// as empty) standing for each "%s" of its text: a path, a value, a label.
void reportError(StatusContext* context, MessageId message, const char* argument = nullptr);
// core.alloc-failed: "メモリの確保に失敗(用途: <purpose>, size:<size>[Byte])",
// the purpose a kPurpose message with its own argument (a label), or
// corePurposeData for none.
void reportAllocFailure(StatusContext* context, MessageId purpose, uint32_t size,
                        const char* purposeArgument = nullptr);
// The same for texts without an identifier (test stand-ins): the text, or
// the two texts one after the other, or the allocation failure with a purpose
// text (null reads "データ用領域").
void reportError(StatusContext* context, const char* text);
void reportJoinedError(StatusContext* context, const char* first, const char* second);
void reportAllocFailure(StatusContext* context, const char* purpose, uint32_t size);
// The argument of the recorded message (borrowed; null for none).
const char* errorArgument(const StatusContext* context);
// Records in `to` the error `from` holds, as it was recorded there (its
// text, message, argument, allocation and system reason), unless `to` holds
// one already, and the refusal `from` noted as noteRefusal would; for work
// done on another thread with a context of its own.
void copyError(const StatusContext* from, StatusContext* to);

// Name stack. pushName pushes a copy; pushChildName pushes "<current>/<name>".
// Both return 1 on success. popName returns 1 when an entry was removed and 0
// at the bottom (which it empties but never removes).
int32_t pushName(StatusContext* context, const char* name);
int32_t pushChildName(StatusContext* context, const char* name);
int32_t popName(StatusContext* context);
// The top entry (borrowed, may be null), valid until the stack changes.
const char* currentName(const StatusContext* context);
// The first name pushed above the bottom (borrowed; null when there is none):
// in a job, the file its walk began with.
const char* outermostName(const StatusContext* context);
// Back to a single empty bottom entry; the slot array keeps its size.
void clearNames(StatusContext* context);

// Internal growth steps, exposed for tests.
int32_t ensureNameSlots(StatusContext* context);
int32_t reserveMessage(StatusContext* context, uint32_t need);

// A log line as a front end words it: the message by identifier with what
// its text needs. Texts are CP932 and borrowed for the call.
struct LogRecord {
  MessageId message;     // none: only `text` says what happened
  const char* argument;  // what stands for the message's "%s", or null
  MessageId purpose;     // for coreAllocFailed: what the memory was for
  const char* purposeArgument;
  uint32_t size;     // for coreAllocFailed: how much
  const char* text;  // the original text, rendered
  const char* name;  // what it concerns, or null
  int32_t reason;    // the system's reason (errno), 0 for none
  // For a file nothing took: why the most likely format refused it (none
  // when no format was sure enough to say), said after the line.
  MessageId refusalFrame = MessageId::none;
  MessageId refusalReason = MessageId::none;
  uint64_t refusalValue = 0;
};

// What an output file was written as.
enum class WrittenKind : uint8_t {
  stored,   // the entry's bytes as they are stored (also a picture kept as stored)
  picture,  // a picture encoded from the entry's bitmap
  text,     // the entry's text, turned from CP932 into UTF-8
};
// The kind's name for scripts: "stored", "picture", "text".
const char* writtenKindName(WrittenKind kind);

// An output file published under its name. Texts are CP932 and borrowed for
// the call.
struct WrittenFile {
  const char* path;    // the file's full internal path
  const char* source;  // the entry's full internal path it was made from, or null
  WrittenKind kind;
  uint64_t bytes;  // its size
};

// What a job tells its front end, and the two questions it asks (whether to
// stop, and to wait while paused): one virtual function per event, each
// doing nothing by default (the questions answer "go on"). A front end
// derives from it and overrides what it shows. The job's settings do not
// travel here: they are handed down by value (OutputOptions).
//
// Threads: every function is called on the job's thread, one call at a
// time, in the order of the walk (what workers report is recorded and
// delivered there in walk order), except isCancelled and waitWhilePaused,
// which the workers of a parallel conversion also call, from their own
// threads, at the start of each entry they work on; those two must be safe
// to call from any thread at any time. finished is the last call of a job;
// the job does not touch the listener after it.
//
// The job and its parts call the free functions below, which accept a null
// listener and keep the counters, rather than the virtual functions.
class ProgressSink {
 public:
  ProgressSink() = default;
  ProgressSink(const ProgressSink&) = delete;
  ProgressSink& operator=(const ProgressSink&) = delete;
  virtual ~ProgressSink() = default;

  // Counters wrap silently on overflow.
  uint32_t totalFiles = 0;
  uint32_t doneFiles = 0;
  uint32_t totalEntries = 0;
  uint32_t doneEntries = 0;
  uint32_t written = 0;
  // The bytes of the files counted in `written`.
  uint64_t writtenBytes = 0;
  // The sizes of the entries counted in totalEntries and doneEntries, as
  // their containers' indexes tell them (0 for an entry whose index does
  // not say): what progress is reckoned by, a huge entry weighing more
  // than many tiny ones.
  uint64_t totalEntryBytes = 0;
  uint64_t doneEntryBytes = 0;

  // Any thread: whether the user asked to stop.
  virtual bool isCancelled() { return false; }
  // Any thread: returns when the job may go on.
  virtual void waitWhilePaused() {}
  // The file being read (its full internal path).
  virtual void showSource(const char*) {}
  // The output file being written.
  virtual void showDestination(const char*) {}
  // The file counters changed: files done of all.
  virtual void fileProgress(uint32_t, uint32_t) {}
  // The entry counters changed: files written, entries done of all known.
  virtual void entryProgress(uint32_t, uint32_t, uint32_t) {}
  // A failure, by message identifier with what its words need.
  virtual void log(const LogRecord&) {}
  // A note that is no failure (an entry whose header claims a picture that
  // its format refused, written as stored), worded as a log line.
  virtual void note(const LogRecord&) {}
  // An output file published under its name.
  virtual void showWritten(const WrittenFile&) {}
  // An entry skipped because its file was there already (the file's full
  // internal path).
  virtual void showSkipped(const char*) {}
  // A published file that went under another name than its entry's own
  // (underscores, a numbered sibling directory) because that name was
  // taken; called right after its showWritten, with the same path.
  virtual void showRenamed(const char*) {}
  // The job's last call.
  virtual void finished() {}
};

// Owner of a StatusContext.
struct StatusContextDeleter {
  void operator()(StatusContext* context) const { destroyStatusContext(context); }
};
using StatusPtr = std::unique_ptr<StatusContext, StatusContextDeleter>;

// Calling operations: each calls the listener's function, and does nothing
// (or answers 0) for a null listener.
int32_t isCancelled(ProgressSink* sink);
void showSource(ProgressSink* sink, const char* text);
void showDestination(ProgressSink* sink, const char* text);
void showWritten(ProgressSink* sink, const WrittenFile& file);
void showSkipped(ProgressSink* sink, const char* path);
void showRenamed(ProgressSink* sink, const char* path);
// A line by message identifier, with the argument of its "%s" and the
// system's reason.
void log(ProgressSink* sink, MessageId message, const char* name, const char* argument = nullptr,
         int32_t reason = 0);
// A whole record.
void log(ProgressSink* sink, const LogRecord& record);
void note(ProgressSink* sink, const LogRecord& record);
void waitWhilePaused(ProgressSink* sink);
void finished(ProgressSink* sink);
// The record of the error recorded in `status`, concerning `name` (may be
// null); its texts are borrowed from the status.
LogRecord recordOfStatus(const StatusContext* status, const char* name);
// The record of `message` concerning `name`, with the refusal `status` noted.
LogRecord recordWithRefusal(const StatusContext* status, MessageId message, const char* name);
// Logs the recorded error of `status` with its current name.
// Nothing happens for a null status.
void logStatus(ProgressSink* sink, const StatusContext* status);

// Counter operations: update the counter, then report through fileProgress
// or entryProgress. n = 0 only refreshes the display.
void setTotalFiles(ProgressSink* sink, uint32_t n);
void addDoneFiles(ProgressSink* sink, uint32_t n);
void addTotalEntries(ProgressSink* sink, uint32_t n);
void addDoneEntries(ProgressSink* sink, uint32_t n);
void addWritten(ProgressSink* sink, uint32_t n);
// Only counts; the addWritten that follows it reports.
void addWrittenBytes(ProgressSink* sink, uint64_t n);
// Only count; the addTotalEntries / addDoneEntries that follows reports.
void addTotalEntryBytes(ProgressSink* sink, uint64_t n);
void addDoneEntryBytes(ProgressSink* sink, uint64_t n);

}  // namespace miroha
