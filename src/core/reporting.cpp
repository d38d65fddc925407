/*
 * Keeps what went wrong and where in a StatusContext, and passes progress and log lines on to a
 * ProgressSink that may be null. The first error recorded wins until clearError; its text, and
 * behind it the raw argument, share one growing buffer. Beside it stand the likeliest refusal,
 * kept whether or not there is an error, and a stack of names saying which nested item is being
 * worked on. recordOfStatus and logStatus join these into a LogRecord that borrows its texts from
 * the context, so it must be used before the context changes. Counters live in the sink itself:
 * the helpers change them first and then report the totals.
 */
#include "core/reporting.h"

#include <cstdio>
#include <initializer_list>
#include <cstring>
#include <limits>
#include <string>

#include "core/limits.h"
#include "core/memory.h"
#include "platform/file_system.h"

namespace miroha {
namespace {

// Used when createStatusContext is given a capacity of 0.
constexpr uint32_t kDefaultMessageCapacity = 1024;
// How many slots beyond the current top the name array is given when it grows.
constexpr uint32_t kNameSlotStep = 256;
// Spare bytes added when the message buffer grows, so that slightly longer texts later need no
// further growth.
constexpr uint32_t kMessageSlack = 1024;

// Stores `text` of `length` bytes as the message when room can be made for it.
void storeMessage(StatusContext* context, const char* text, size_t length) {
  // Keeps length + 1 within 32 bits. When the text cannot be stored the error still counts as
  // recorded, only without its text.
  if (length >= kMaxU32) return;
  if (!reserveMessage(context, static_cast<uint32_t>(length + 1))) return;
  std::memcpy(context->message, text, length);
  context->message[length] = '\0';
}

// The length of `original` with its "%s" marks replaced by `arguments` in
// turn (the last one standing for any further marks).
size_t renderedLength(const char* original, std::initializer_list<const char*> arguments) {
  size_t length = 0;
  auto next = arguments.begin();
  for (const char* at = original; *at != '\0'; ++at) {
    // A '%' at the very end is compared with the terminator and counts as an ordinary character.
    // For "a %s b" and "xy" the count is 2 + 2 + 2 = 6. The list must hold at least one argument
    // if the text has a mark.
    if (at[0] == '%' && at[1] == 's') {
      length += std::strlen(*next);
      if (next + 1 != arguments.end()) ++next;
      ++at;
    } else {
      ++length;
    }
  }
  return length;
}

// Writes `original` with its marks replaced as renderedLength counts them to
// `out`, which holds renderedLength + 1 bytes.
void render(const char* original, std::initializer_list<const char*> arguments, char* out) {
  auto next = arguments.begin();
  for (const char* at = original; *at != '\0'; ++at) {
    if (at[0] == '%' && at[1] == 's') {
      // Inserted text is not scanned again, so a "%s" inside an argument stays as it is.
      const size_t length = std::strlen(*next);
      std::memcpy(out, *next, length);
      out += length;
      if (next + 1 != arguments.end()) ++next;
      ++at;
    } else {
      *out++ = *at;
    }
  }
  *out = '\0';
}

// Records `text` of `length` bytes, then `argument` (optional) after its
// terminator for the front ends.
void storeWithArgument(StatusContext* context, const std::string& text, const char* argument) {
  // The argument's length includes its terminator. Text "bad x" with argument "x" needs 5 + 1 + 2
  // = 8 bytes, and the argument starts at offset 6.
  const size_t argumentLength = argument != nullptr ? std::strlen(argument) + 1 : 0;
  if (text.size() + argumentLength + 1 >= kMaxU32) return;
  if (!reserveMessage(context, static_cast<uint32_t>(text.size() + argumentLength + 1))) return;
  std::memcpy(context->message, text.c_str(), text.size() + 1);
  if (argument != nullptr) {
    // Set only once there is room, so a failed reservation leaves 0. As the text's terminator
    // comes first, a real offset is at least 1, and 0 can mean that there is no argument.
    context->argumentOffset = static_cast<uint32_t>(text.size() + 1);
    std::memcpy(context->message + text.size() + 1, argument, argumentLength);
  }
}

// `original` rendered with `arguments`.
std::string rendered(const char* original, std::initializer_list<const char*> arguments) {
  std::string text(renderedLength(original, arguments), '\0');
  // render also writes the terminator, into the place std::string keeps behind its last character.
  render(original, arguments, text.data());
  return text;
}

// A message's text with its argument; an argument of several values
// (kArgumentSeparator between them) fills the marks one value each.
std::string renderedMessage(MessageId message, const char* argument) {
  const char* original = messageInfo(message).original;
  // A single value fills every mark of the text; a null argument fills them with nothing.
  if (argument == nullptr || std::strchr(argument, kArgumentSeparator) == nullptr) {
    return rendered(original, {argument != nullptr ? argument : ""});
  }
  std::string text;
  const char* value = argument;
  for (const char* at = original; *at != '\0'; ++at) {
    if (at[0] == '%' && at[1] == 's') {
      const char* end = std::strchr(value, kArgumentSeparator);
      text.append(value, end != nullptr ? end : value + std::strlen(value));
      // After the last value the pointer stays put, so further marks repeat that value. "%s: %s"
      // with "a", the separator and "b" gives "a: b".
      if (end != nullptr) value = end + 1;
      ++at;
    } else {
      text += *at;
    }
  }
  return text;
}

// The allocation failure's text: its purpose rendered with its argument,
// and the size in decimal.
std::string allocationText(MessageId purpose, const char* purposeArgument, uint32_t size) {
  // The purpose is rendered first, as it may have a mark of its own. It then fills the first mark
  // of the failure text and the size the second, so the table's text must keep that order.
  const std::string shownPurpose =
      rendered(messageInfo(purpose).original, {purposeArgument != nullptr ? purposeArgument : ""});
  const std::string shownSize = std::to_string(size);
  return rendered(messageInfo(MessageId::coreAllocFailed).original,
                  {shownPurpose.c_str(), shownSize.c_str()});
}

// Begins recording an error: false when one is recorded already.
bool beginError(StatusContext* context) {
  // Later errors are mostly consequences of the first, so they change nothing until clearError.
  if (context == nullptr || context->errorSet) return false;
  context->errorSet = 1;
  // Read before any rendering or allocation, which could overwrite the system's last error. The
  // callers therefore call beginError before they build their text.
  context->systemError = platform::lastSystemError();
  context->messageId = MessageId::none;
  context->purposeId = MessageId::none;
  context->allocationSize = 0;
  context->argumentOffset = 0;
  return true;
}

}  // namespace

StatusContext* createStatusContext(uint16_t initialCapacity) {
  auto* context = static_cast<StatusContext*>(memAlloc(sizeof(StatusContext)));
  if (context == nullptr) return nullptr;
  // Zeroing first lets destroyStatusContext run after a failure at either later step: it finds a
  // null name array and a count of 0. It also sets the identifiers to MessageId::none, the
  // enumeration's first value.
  std::memset(context, 0, sizeof(*context));
  context->messageCapacity = initialCapacity == 0 ? kDefaultMessageCapacity : initialCapacity;
  context->message = static_cast<char*>(memAlloc(context->messageCapacity));
  if (context->message == nullptr) {
    destroyStatusContext(context);
    return nullptr;
  }
  context->message[0] = '\0';
  if (!ensureNameSlots(context)) {
    destroyStatusContext(context);
    return nullptr;
  }
  context->errorSet = 0;
  return context;
}

void destroyStatusContext(StatusContext* context) {
  if (context == nullptr) return;
  memFree(context->message);
  if (context->nameSlots != nullptr) {
    // Goes through all slots, not just those up to nameTop. This works because ensureNameSlots
    // sets new slots to null and popName does the same with those it frees.
    for (uint32_t i = 0; i < context->nameSlotCount; ++i) memFree(context->nameSlots[i]);
    memFree(context->nameSlots);
  }
  std::memset(context, 0, sizeof(*context));
  memFree(context);
}

// Forgets the refusal along with the error, which beginError does not, but leaves the name stack
// alone.
void clearError(StatusContext* context) {
  if (context == nullptr) return;
  context->errorSet = 0;
  context->systemError = 0;
  context->messageId = MessageId::none;
  context->purposeId = MessageId::none;
  context->allocationSize = 0;
  context->argumentOffset = 0;
  context->refusalFrame = MessageId::none;
  context->refusalReason = MessageId::none;
  context->refusalValue = 0;
  context->refusalLikelihood = kRefusalNone;
  if (context->message != nullptr) context->message[0] = '\0';
  // Otherwise the next beginError could pick up the code of a system call that failed before this
  // point.
  platform::clearLastSystemError();
}

void noteRefusal(StatusContext* context, uint8_t likelihood, MessageId frame, MessageId reason,
                 uint64_t value) {
  // Only a strictly higher likelihood replaces what is held, so among equals the first stays. The
  // error flag plays no part: refusals are collected before and after an error alike.
  if (context == nullptr || likelihood <= context->refusalLikelihood) return;
  context->refusalFrame = frame;
  context->refusalReason = reason;
  context->refusalValue = value;
  context->refusalLikelihood = likelihood;
}

int32_t hasError(const StatusContext* context) {
  return context == nullptr ? 0 : context->errorSet;
}

// Without an error this is normally an empty text, not null, so hasError is the test for one. The
// pointer leads into the context's buffer and may dangle after a later report makes it grow.
const char* errorText(const StatusContext* context) {
  return context == nullptr ? nullptr : context->message;
}

int32_t reserveMessage(StatusContext* context, uint32_t need) {
  if (context == nullptr) return 0;
  // The capacity must exceed the need, not just equal it: with 1024 bytes held, a need of 1024
  // grows the buffer to 2048.
  if (context->message != nullptr && context->messageCapacity > need) return 1;
  if (need == kMaxU32) return 0;
  // Close to the 32-bit limit the slack would wrap round, so one extra byte is taken instead. The
  // largest need was turned away above because even that byte would wrap to 0.
  const uint32_t capacity = need > kMaxU32 - kMessageSlack ? need + 1 : need + kMessageSlack;
  if (context->message == nullptr) {
    context->message = static_cast<char*>(memAlloc(capacity));
    if (context->message == nullptr) return 0;
    context->message[0] = '\0';
  } else {
    char* grown = static_cast<char*>(memRealloc(context->message, capacity));
    if (grown == nullptr) {
      // The old buffer is still held, with its old capacity. It is emptied so that its former text
      // is not taken for that of the new error.
      context->message[0] = '\0';
      return 0;
    }
    context->message = grown;
  }
  context->messageCapacity = capacity;
  return 1;
}

const char* errorArgument(const StatusContext* context) {
  if (context == nullptr || context->argumentOffset == 0 || context->message == nullptr) {
    return nullptr;
  }
  return context->message + context->argumentOffset;
}

void copyError(const StatusContext* from, StatusContext* to) {
  if (from == nullptr || to == nullptr) return;
  // Done ahead of the error test, so a refusal crosses over even when there is no error to copy or
  // `to` already has one.
  noteRefusal(to, from->refusalLikelihood, from->refusalFrame, from->refusalReason,
              from->refusalValue);
  if (!from->errorSet || !beginError(to)) return;
  // Replaces the code beginError has just read, which belongs to whatever this thread last did and
  // not to the copied error.
  to->systemError = from->systemError;
  to->messageId = from->messageId;
  to->purposeId = from->purposeId;
  to->allocationSize = from->allocationSize;
  const char* text = from->message != nullptr ? from->message : "";
  size_t length = std::strlen(text) + 1;
  if (from->argumentOffset != 0) {
    // Covers both texts and both terminators in one copy: with the argument "x" at offset 6 the
    // length is 6 + 1 + 1 = 8.
    length = from->argumentOffset + std::strlen(text + from->argumentOffset) + 1;
  }
  if (!reserveMessage(to, static_cast<uint32_t>(length))) return;
  std::memcpy(to->message, text, length);
  // Follows the copy, so that a failed reservation leaves no offset into bytes that were not
  // written.
  to->argumentOffset = from->argumentOffset;
}

void reportError(StatusContext* context, MessageId message, const char* argument) {
  if (!beginError(context)) return;
  context->messageId = message;
  // The argument is stored as it was given, separators included, so a front end can fill a
  // translated text from it.
  storeWithArgument(context, renderedMessage(message, argument), argument);
}

void reportAllocFailure(StatusContext* context, MessageId purpose, uint32_t size,
                        const char* purposeArgument) {
  if (!beginError(context)) return;
  context->messageId = MessageId::coreAllocFailed;
  // allocationText needs a purpose with a text, so none becomes the general one.
  context->purposeId = purpose == MessageId::none ? MessageId::corePurposeData : purpose;
  context->allocationSize = size;
  // The argument kept here is the purpose's; recordOfStatus tells the two uses apart by the
  // message identifier.
  storeWithArgument(context, allocationText(context->purposeId, purposeArgument, size),
                    purposeArgument);
}

void reportError(StatusContext* context, const char* text) {
  // The text is tested before beginError, so a null one does not use up the place of the first
  // error. The identifier stays none: such an error has only its text.
  if (context == nullptr || text == nullptr || !beginError(context)) return;
  storeMessage(context, text, std::strlen(text));
}

void reportJoinedError(StatusContext* context, const char* first, const char* second) {
  // One missing part counts as empty; with both missing no error is recorded at all.
  if (context == nullptr || (first == nullptr && second == nullptr) || !beginError(context)) {
    return;
  }
  if (first == nullptr) first = "";
  if (second == nullptr) second = "";
  const size_t firstLength = std::strlen(first);
  const size_t secondLength = std::strlen(second);
  if (firstLength + secondLength + 1 >= kMaxU32) return;
  if (!reserveMessage(context, static_cast<uint32_t>(firstLength + secondLength + 1))) return;
  std::memcpy(context->message, first, firstLength);
  // The extra byte brings the terminator of the second part along.
  std::memcpy(context->message + firstLength, second, secondLength + 1);
}

// Takes the purpose as finished text, so only the rendered line is kept: identifier, purpose and
// size stay unset in the context, and no argument is stored.
void reportAllocFailure(StatusContext* context, const char* purpose, uint32_t size) {
  if (!beginError(context)) return;
  if (purpose == nullptr) purpose = messageInfo(MessageId::corePurposeData).original;
  const std::string shownSize = std::to_string(size);
  storeWithArgument(
      context,
      rendered(messageInfo(MessageId::coreAllocFailed).original, {purpose, shownSize.c_str()}),
      nullptr);
}

int32_t ensureNameSlots(StatusContext* context) {
  if (context == nullptr) return 0;
  // The rule for the array is that nameTop is a valid index, so it must be below the count. A new
  // context gets 256 slots, and reaching index 256 grows it to 512.
  if (context->nameSlots != nullptr && context->nameTop < context->nameSlotCount) return 1;
  const uint64_t limit = std::numeric_limits<size_t>::max() / sizeof(char*);
  // Computed in 64 bits so that the sum cannot wrap before it is compared with the limits.
  uint64_t count = static_cast<uint64_t>(context->nameTop) + kNameSlotStep;
  if (count > kMaxU32 || count > limit) {
    // If the full step would pass a limit, a single slot beyond the top is tried before giving up.
    count = static_cast<uint64_t>(context->nameTop) + 1;
    if (count > kMaxU32 || count > limit) return 0;
  }
  auto** slots = static_cast<char**>(memRealloc(context->nameSlots, count * sizeof(char*)));
  if (slots == nullptr) return 0;
  // A fresh array has no valid slots yet; a grown one keeps its old ones.
  const uint32_t oldCount = context->nameSlots == nullptr ? 0 : context->nameSlotCount;
  // Freeing and popping go by the slots' contents, so new ones must not hold leftover bytes.
  for (uint64_t i = oldCount; i < count; ++i) slots[i] = nullptr;
  context->nameSlots = slots;
  context->nameSlotCount = static_cast<uint32_t>(count);
  return 1;
}

int32_t pushName(StatusContext* context, const char* name) {
  if (context == nullptr || name == nullptr || !ensureNameSlots(context)) return 0;
  if (context->nameTop == kMaxU32) return 0;
  // Raised before the second check because ensureNameSlots tests the current nameTop. The first
  // name thus goes to index 1, and slot 0 stays null as the bottom of the stack.
  context->nameTop += 1;
  if (!ensureNameSlots(context)) {
    context->nameTop -= 1;
    return 0;
  }
  context->nameSlots[context->nameTop] = nullptr;
  char* copy = memDuplicateText(name);
  if (copy == nullptr) {
    // The slot is null at this point, so this only takes back the raised nameTop.
    popName(context);
    return 0;
  }
  context->nameSlots[context->nameTop] = copy;
  return 1;
}

int32_t pushChildName(StatusContext* context, const char* name) {
  if (context == nullptr || name == nullptr) return 0;
  const char* parent = currentName(context);
  // On an empty stack the joined name starts with the slash: "b.bmp" becomes "/b.bmp".
  if (parent == nullptr) parent = "";
  const size_t parentLength = std::strlen(parent);
  const size_t nameLength = std::strlen(name);
  if (parentLength >= kMaxU32 || nameLength >= kMaxU32 - parentLength - 2) return 0;
  // The 2 are the slash and the terminator: "a.pak" and "b.bmp" take 5 + 5 + 2 = 12 bytes.
  MemPtr<char> joined = memAllocPtr<char>(parentLength + nameLength + 2);
  if (joined == nullptr) return 0;
  std::memcpy(joined.get(), parent, parentLength);
  joined.get()[parentLength] = '/';
  std::memcpy(joined.get() + parentLength + 1, name, nameLength + 1);
  // pushName makes its own copy, so the joined text is released on return whether or not the push
  // succeeds.
  return pushName(context, joined.get());
}

int32_t popName(StatusContext* context) {
  if (context == nullptr || context->nameSlots == nullptr) return 0;
  if (context->nameTop < context->nameSlotCount) {
    memFree(context->nameSlots[context->nameTop]);
    context->nameSlots[context->nameTop] = nullptr;
  }
  // Returns 0 at the bottom of the stack, which tells a caller that there was no name to take off.
  if (context->nameTop == 0) return 0;
  context->nameTop -= 1;
  return 1;
}

const char* currentName(const StatusContext* context) {
  if (context == nullptr || context->nameSlots == nullptr ||
      context->nameTop >= context->nameSlotCount) {
    return nullptr;
  }
  // Null on an empty stack, as slot 0 is never filled. The text belongs to the context and is gone
  // once its name is popped.
  return context->nameSlots[context->nameTop];
}

const char* outermostName(const StatusContext* context) {
  if (context == nullptr || context->nameSlots == nullptr || context->nameTop == 0 ||
      context->nameTop >= context->nameSlotCount) {
    return nullptr;
  }
  // Slot 1 holds the first name pushed, however deep the stack is now.
  return context->nameSlots[1];
}

void clearNames(StatusContext* context) {
  if (context == nullptr || context->nameSlots == nullptr) return;
  for (uint32_t i = 0; i < context->nameSlotCount; ++i) {
    memFree(context->nameSlots[i]);
    // The array itself is kept for the next names; null slots keep later pops and the final
    // release from freeing a name twice.
    context->nameSlots[i] = nullptr;
  }
  context->nameTop = 0;
}

const char* writtenKindName(WrittenKind kind) {
  switch (kind) {
    case WrittenKind::stored:
      return "stored";
    case WrittenKind::picture:
      return "picture";
    case WrittenKind::text:
      return "text";
  }
  // Reached only by a value outside the enumeration.
  return "stored";
}

int32_t isCancelled(ProgressSink* sink) { return sink != nullptr && sink->isCancelled() ? 1 : 0; }

void showSource(ProgressSink* sink, const char* text) {
  if (sink != nullptr) sink->showSource(text);
}

void showDestination(ProgressSink* sink, const char* text) {
  if (sink != nullptr) sink->showDestination(text);
}

void showWritten(ProgressSink* sink, const WrittenFile& file) {
  if (sink != nullptr) sink->showWritten(file);
}

void showSkipped(ProgressSink* sink, const char* path) {
  if (sink != nullptr) sink->showSkipped(path);
}

void showRenamed(ProgressSink* sink, const char* path) {
  if (sink != nullptr) sink->showRenamed(path);
}

void note(ProgressSink* sink, const LogRecord& record) {
  if (sink != nullptr) sink->note(record);
}

void log(ProgressSink* sink, const LogRecord& record) {
  if (sink != nullptr) sink->log(record);
}

void log(ProgressSink* sink, MessageId message, const char* name, const char* argument,
         int32_t reason) {
  if (sink == nullptr) return;
  // Held in a local, so the record's text ends with this call: a sink that keeps the record must
  // copy it, as RecordedEvents does.
  const std::string text = renderedMessage(message, argument);
  log(sink, LogRecord{message, argument, MessageId::none, nullptr, 0, text.c_str(), name, reason});
}

LogRecord recordOfStatus(const StatusContext* status, const char* name) {
  // The context has one place for an argument. In an allocation failure it is the purpose's, so it
  // goes into the record's purpose argument and the message's own stays null. `status` must not be
  // null here.
  const bool allocation = status->messageId == MessageId::coreAllocFailed;
  return LogRecord{status->messageId,
                   allocation ? nullptr : errorArgument(status),
                   status->purposeId,
                   allocation ? errorArgument(status) : nullptr,
                   status->allocationSize,
                   errorText(status),
                   name,
                   status->systemError,
                   MessageId::none,
                   MessageId::none,
                   0};
}

LogRecord recordWithRefusal(const StatusContext* status, MessageId message, const char* name) {
  // The text is the table's original as it stands, with no marks filled in. A null status or one
  // without a refusal gives this plain record.
  LogRecord record{message, nullptr, MessageId::none, nullptr, 0,
                   messageInfo(message).original, name, 0, MessageId::none, MessageId::none, 0};
  if (status != nullptr && status->refusalLikelihood != kRefusalNone) {
    record.refusalFrame = status->refusalFrame;
    record.refusalReason = status->refusalReason;
    record.refusalValue = status->refusalValue;
  }
  return record;
}

void logStatus(ProgressSink* sink, const StatusContext* status) {
  if (sink == nullptr || status == nullptr) return;
  // The line is given the name on top of the stack, so this has to run before that name is popped.
  log(sink, recordOfStatus(status, currentName(status)));
}

void waitWhilePaused(ProgressSink* sink) {
  if (sink != nullptr) sink->waitWhilePaused();
}

void finished(ProgressSink* sink) {
  if (sink != nullptr) sink->finished();
}

namespace {

// The sink is handed its own running totals, not the change, so the callers below update a counter
// before they report. reportEntries works the same way.
void reportFiles(ProgressSink* sink) { sink->fileProgress(sink->doneFiles, sink->totalFiles); }

void reportEntries(ProgressSink* sink) {
  sink->entryProgress(sink->written, sink->doneEntries, sink->totalEntries);
}

}  // namespace

void setTotalFiles(ProgressSink* sink, uint32_t n) {
  if (sink == nullptr) return;
  // Sets the total outright, while the other counters grow by what they are given.
  sink->totalFiles = n;
  reportFiles(sink);
}

void addDoneFiles(ProgressSink* sink, uint32_t n) {
  if (sink == nullptr) return;
  sink->doneFiles += n;
  reportFiles(sink);
}

void addTotalEntries(ProgressSink* sink, uint32_t n) {
  if (sink == nullptr) return;
  sink->totalEntries += n;
  reportEntries(sink);
}

void addDoneEntries(ProgressSink* sink, uint32_t n) {
  if (sink == nullptr) return;
  sink->doneEntries += n;
  reportEntries(sink);
}

void addWritten(ProgressSink* sink, uint32_t n) {
  if (sink == nullptr) return;
  sink->written += n;
  reportEntries(sink);
}

void addWrittenBytes(ProgressSink* sink, uint64_t n) {
  // Byte counters change without a report; a listener reads them at its next count report. Bytes
  // should therefore be added before the counts they belong to.
  if (sink != nullptr) sink->writtenBytes += n;
}

void addTotalEntryBytes(ProgressSink* sink, uint64_t n) {
  if (sink != nullptr) sink->totalEntryBytes += n;
}

void addDoneEntryBytes(ProgressSink* sink, uint64_t n) {
  if (sink != nullptr) sink->doneEntryBytes += n;
}

}  // namespace miroha
