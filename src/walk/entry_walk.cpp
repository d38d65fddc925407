#include "walk/entry_walk.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "core/byte_size.h"
#include "core/environment_faults.h"
#include "core/reporting.h"
#include "io/path_manager.h"
#include "io/stream_window.h"
#include "io/text.h"
#include "output/raw_output.h"
#include "walk/entry_kind.h"
#include "walk/entry_selection.h"
#include "walk/entry_sequencer.h"
#include "walk/source_extractor.h"

namespace miroha {


namespace {

constexpr ContentStep kArchiveEntrySteps[] = {ContentStep::nestedArchive, ContentStep::picture,
                                              ContentStep::rawEntry};
constexpr ContentStep kPictureEntrySteps[] = {ContentStep::rawEntry};

// A picture's bitmap that cannot be written is not copied: the archive that
// holds the picture keeps the picture's own bytes instead.
const WalkRules kConversionRules = {
    {kArchiveEntrySteps, std::size(kArchiveEntrySteps), true, true},
    {kPictureEntrySteps, std::size(kPictureEntrySteps), false},
    nullptr,
};

// An entry the selection leaves, but below which a pattern may match, is
// only unpacked as a nested archive; nothing else is done with it.
constexpr ContentStep kNestedArchiveOnly[] = {ContentStep::nestedArchive};
constexpr ContentSteps kEnteredOnly = {kNestedArchiveOnly, std::size(kNestedArchiveOnly), false};

// One entry on its way through the walk: what it pushed, what it opened.
struct Visit {
  const char* name;  // what its output is named after
  EntryData* data;
  const FileTime* time;
  const char* storedName = nullptr;  // as the source names it, when that differs from `name`
  uint32_t subdirectoryPushes = 0;
  ExtractorPtr held{};  // an extractor whose walk ended, destroyed when the entry is finished
  bool refusedInside = false;  // the decoder that took it could not convert it
  bool walkedAsArchive = false;
  std::string written{};  // where a step wrote the entry whole, for the observer
  const char* kind = nullptr;  // what took or identified it
  bool left = false;  // by the rules' selection
  bool text = false;  // identified as text
  std::optional<TextConversion> converted{};  // written as UTF-8 text
};

// Tells the rules' observer that a source's walk began, and that it ended
// when this goes, on every way out of the walk.
class ObservedWalk {
 public:
  ObservedWalk(WalkObserver* observer, const EntrySource& source, const WalkContext& context)
      : observer_(observer), source_(source) {
    if (observer_ != nullptr) observer_->sourceEntered(source_, context);
  }
  ~ObservedWalk() {
    if (observer_ != nullptr) observer_->sourceLeft(source_);
  }
  ObservedWalk(const ObservedWalk&) = delete;
  ObservedWalk& operator=(const ObservedWalk&) = delete;

 private:
  WalkObserver* observer_;
  const EntrySource& source_;
};

// Pops the subdirectories an entry pushed; false (with the message recorded)
// when one cannot be popped.
bool popSubdirectories(PathManager* pathManager, uint32_t* pushes, const WalkTexts& texts,
                       StatusContext* status) {
  for (; *pushes > 0; --*pushes) {
    if (!pathManager->popSubdirectory()) {
      reportError(status, texts.popSubdirectoryError, texts.label);
      return false;
    }
  }
  return true;
}

bool popNames(uint32_t* pushes, const WalkTexts& texts, StatusContext* status) {
  for (; *pushes > 0; --*pushes) {
    if (!popName(status)) {
      reportError(status, texts.popNameError, texts.label);
      return false;
    }
  }
  return true;
}

// Offers the entry to `format` and walks it. True when the format took the
// entry (its extractor is then held for the end of the entry, or `refusal`
// recorded when it may not be walked); false when it did not take it, or
// its walk broke off.
bool offerToFormat(const InputFormat& format, Visit& visit, const WalkContext& context,
                   MessageId refusal) {
  ExtractorPtr extractor = createExtractor(format, visit.name, visit.data->stream,
                                           visit.data->size, visit.time, context.status);
  if (extractor == nullptr) return false;
  if (refusal != MessageId::none) {
    destroyExtractor(extractor, context.status);
    reportError(context.status, refusal);
    return true;
  }
  if (extractor->extract(context)) {
    visit.held = std::move(extractor);
    return true;
  }
  destroyExtractor(extractor, context.status);
  return false;
}

// Offers the entry to every format of `role` tried for archive entries, in
// table order, until one takes it or fails with an error recorded; the
// format that took it, or null.
const InputFormat* offerToFormats(FormatRole role, Visit& visit, const WalkContext& context,
                                  MessageId refusal) {
  for (const InputFormat& format : walkFormats(context)) {
    if (format.role != role || (format.places & kArchiveEntry) == 0) continue;
    if (offerToFormat(format, visit, context, refusal)) return &format;
    if (hasError(context.status)) return nullptr;
  }
  return nullptr;
}

// The entry as the writers take it.
EntryOutput outputOf(const Visit& visit, const WalkContext& context) {
  return EntryOutput{context.pathManager, visit.name,  visit.data->stream, visit.data->size,
                     visit.time,          context.sink, context.status,    context.options};
}

// The entry being walked, for the inspect step.
struct Inspected {
  const EntrySource* source;
  uint32_t index;
};

// An entry's first bytes, for the formats' estimates: its buffer, or what its
// stream holds at the entry's start (the stream is put back).
struct EntryHead {
  const uint8_t* bytes = nullptr;
  size_t available = 0;
  uint8_t copy[kEstimateHead] = {};
};

void readEntryHead(const EntryData& data, EntryHead* head) {
  if (data.buffer != nullptr) {
    head->bytes = data.buffer.get();
    head->available = static_cast<size_t>(data.size);
    return;
  }
  if (data.stream == nullptr) return;
  uint64_t start = 0;
  if (!data.stream->tell(&start)) return;
  const uint32_t wanted = static_cast<uint32_t>(std::min<uint64_t>(data.size, kEstimateHead));
  const bool read = readExactly(data.stream, head->copy, wanted);
  if (seekTo(data.stream, start) && read) {
    head->bytes = head->copy;
    head->available = wanted;
  }
}

// The cost of the entry by the first format of `role` (null: a picture or a
// content, what the steps after a nested archive decode) tried for archive
// entries that knows it; `format` gets that format, or null (and the cost
// is empty) when none does.
WorkMemory entryCost(const EntryData& data, const WalkContext& context,
                     const FormatRole* role, const InputFormat** format) {
  *format = nullptr;
  EntryHead head;
  for (const InputFormat& candidate : walkFormats(context)) {
    if (candidate.memoryEstimate == nullptr || (candidate.places & kArchiveEntry) == 0 ||
        (role != nullptr ? candidate.role != *role : candidate.role == FormatRole::container)) {
      continue;
    }
    if (head.bytes == nullptr) {
      readEntryHead(data, &head);
      if (head.bytes == nullptr) return {};
    }
    const WorkMemory cost = candidate.memoryEstimate(head.bytes, head.available, data.size);
    if (cost.decoded != 0) {
      *format = &candidate;
      return cost;
    }
  }
  return {};
}

// A decompression bomb: what the stored bytes expand to is more than
// kBombRatio times as much as they are, and more than kBombFloor.
constexpr uint64_t kBombRatio = 1024;
constexpr uint64_t kBombFloor = uint64_t{64} << 20;
bool isBomb(const WorkMemory& cost, uint64_t storedSize) {
  return cost.decoded > kBombFloor && cost.decoded / kBombRatio >= storedSize + 1;
}


// The bomb guard before a step of `role` decodes the entry: true (with the
// reason recorded, so that the entry is kept as stored and the line says
// why) when the format that would take it expands it past the guard's
// limits; false to go on.
bool guardedAgainstBomb(FormatRole role, Visit& visit, const WalkContext& context) {
  if (!context.options.bombGuard || visit.data->stream == nullptr) return false;
  const InputFormat* format = nullptr;
  const WorkMemory cost = entryCost(*visit.data, context, &role, &format);
  if (format == nullptr || !isBomb(cost, visit.data->size)) return false;
  const std::string sizes =
      shownByteSize(cost.decoded) + kArgumentSeparator + shownByteSize(visit.data->size);
  reportError(context.status,
              role == FormatRole::container ? MessageId::walkIndexExpansionKept
                                            : MessageId::walkExpansionKept,
              sizes.c_str());
  return true;
}

// Runs one content step; true when the entry is finished with it (taken, or
// failed with an error recorded), false to go on with the next step.
bool runStep(ContentStep step, Visit& visit, const WalkTexts& texts, const WalkContext& context,
             Inspected inspected = {nullptr, 0}) {
  StatusContext* status = context.status;
  PathManager* pathManager = context.pathManager;
  switch (step) {
    case ContentStep::nestedArchive:
      if (guardedAgainstBomb(FormatRole::container, visit, context)) return true;
      // A nested archive's output goes below a subdirectory named after it.
      if (!pathManager->appendSubdirectory(visit.name)) {
        reportError(status, texts.appendSubdirectoryError, texts.label);
        return true;
      }
      ++visit.subdirectoryPushes;
      // The subdirectory stack holds one level per archive entry on the way
      // down, which bounds how deep archives may nest.
      if (const InputFormat* taken =
              offerToFormats(FormatRole::container, visit, context,
                             pathManager->nestingDepth() > kMaxArchiveNesting
                                 ? MessageId::pakExtractNestingTooDeep
                                 : MessageId::none)) {
        visit.walkedAsArchive = visit.held != nullptr;
        if (visit.walkedAsArchive) visit.kind = taken->kind;
        return true;
      }
      if (hasError(status)) return true;
      // Whatever else the entry is goes into the archive's own directory.
      return !popSubdirectories(pathManager, &visit.subdirectoryPushes, texts, status);
    case ContentStep::picture:
      if (guardedAgainstBomb(FormatRole::picture, visit, context)) return true;
      if (offerToFormats(FormatRole::picture, visit, context, MessageId::none) != nullptr) {
        // A picture that failed to decode was logged by its own walk.
        visit.refusedInside = visit.held != nullptr && visit.held->refusedEntries() > 0;
        return true;
      }
      return hasError(status);
    case ContentStep::rawEntry:
      if (guardedAgainstBomb(FormatRole::content, visit, context)) return true;
      if (!writeRawEntry(outputOf(visit, context), walkFormats(context))) {
        reportError(status, texts.outputError, texts.label);
      }
      return true;
    case ContentStep::identify:
      visit.kind = identifyEntry(walkFormats(context), visit.name, visit.data->stream,
                                 visit.data->size, status);
      if (visit.kind == kPlainDataKind && !hasError(status) &&
          hasTextExtension(visit.name, context.options.text)) {
        bool fault = false;
        visit.text = checkTextStream(visit.data->stream, visit.data->size, &fault);
        if (fault) reportError(status, MessageId::outputRawReadFailed);
      }
      return true;
    case ContentStep::storedEntry:
      if (!writeUnchangedEntry(outputOf(visit, context), &visit.written, &visit.converted)) {
        reportError(status, texts.outputError, texts.label);
      }
      return true;
    case ContentStep::inspect: {
      EntryInspector* inspector = walkRules(context).inspector;
      if (inspector != nullptr && inspected.source != nullptr &&
          !inspector->inspect(*inspected.source, inspected.index, outputOf(visit, context),
                              walkFormats(context)) &&
          !hasError(status)) {
        reportError(status, texts.outputError, texts.label);
      }
      return true;
    }
  }
  return true;
}

// Writes a refused entry's bytes unchanged under its own name in the
// archive's directory. The failure's message stays the one recorded.
void keepRefusedEntry(Visit& visit, const WalkTexts& texts, const WalkContext& context) {
  visit.held.reset();
  visit.walkedAsArchive = false;
  visit.kind = nullptr;
  visit.converted.reset();
  if (!popSubdirectories(context.pathManager, &visit.subdirectoryPushes, texts, context.status)) {
    return;
  }
  writeStoredEntry(outputOf(visit, context), &visit.written);
}

// What the observer is told of an entry besides its visit; no source for an
// entry finished on a worker (walks with an observer keep every entry).
struct ObservedEntry {
  const EntrySource* source;
  uint32_t index;
  uint64_t size;
};

// The end of an entry wherever it was worked on: a refused entry kept as it
// is stored, the entry counted, a held extractor destroyed, the observer
// told and a failure logged with the entry's full name.
void finishEntry(Visit& visit, bool opened, const EnvironmentFaults& before, ContentSteps steps,
                 const WalkTexts& texts, const WalkContext& context, uint32_t* refused,
                 ObservedEntry observed, bool counted) {
  StatusContext* status = context.status;
  // A failure with the machine sound came from the entry's data.
  if ((hasError(status) || visit.refusedInside) && !environmentFailedSince(before)) {
    if (refused != nullptr) ++*refused;
    if (opened && steps.keepRefusedEntries) keepRefusedEntry(visit, texts, context);
  }
  if (counted) addDoneEntries(context.sink, 1);
  destroyExtractor(visit.held, status);
  WalkObserver* observer = walkRules(context).observer;
  if (observer != nullptr && observed.source != nullptr) {
    observer->entryWalked(WalkedEntry{*observed.source, observed.index,
                                      visit.storedName != nullptr ? visit.storedName : visit.name,
                                      visit.time,
                                      observed.size,
                                      visit.written.empty() ? nullptr : visit.written.c_str(),
                                      visit.walkedAsArchive, hasError(status) != 0,
                                      visit.kind, visit.left, visit.text,
                                      visit.converted.has_value() ? &*visit.converted : nullptr});
  }
  if (hasError(status)) logStatus(context.sink, status);
}

bool isHeavy(ContentStep step) {
  return step == ContentStep::picture || step == ContentStep::rawEntry;
}

// Entries smaller than this that are not pictures are cheaper to write on
// the walk than to hand to a worker.
constexpr uint64_t kSmallEntry = 256 * 1024;

// What the entry's work holds at its peak by the first format of the table
// that knows it (a picture: its bytes, the bitmap it becomes and what
// encoding it needs; a bomb the guard keeps: its bytes and a copy buffer);
// 0 when none does.
uint64_t formatMemoryOf(const EntryData& data, const WalkContext& context) {
  const InputFormat* format = nullptr;
  const WorkMemory cost = entryCost(data, context, nullptr, &format);
  if (format == nullptr) return 0;
  if (context.options.bombGuard && isBomb(cost, data.size)) return data.size + kSmallEntry * 2;
  return cost.peak;
}

// Whether step `s` and the ones after it may run on a worker: in a parallel
// conversion, for the entries of an archive (whose failures are settled where
// they are worked on), held in memory of their own (an entry read through the
// archive's own stream needs the walk's stream and stays here), when there is
// enough work in them. A walk with an observer keeps its entries, so that
// the observer is told about each in turn on the walk's thread.
bool mayHandOff(ContentSteps steps, size_t s, const EntryData& data, const WalkContext& context) {
  return context.sequencer != nullptr && walkRules(context).observer == nullptr &&
         steps.keepRefusedEntries && isHeavy(steps.steps[s]) && data.ownedStream != nullptr &&
         (data.size >= kSmallEntry || formatMemoryOf(data, context) != 0);
}

// The rest of an entry's offering, from step `first` on, and its end, on a
// worker; what it reports is delivered in walk order. False when it could not
// be handed out (the walk then goes on with the entry itself).
bool handOff(Visit& visit, ContentSteps steps, size_t first, const WalkTexts& texts,
             const WalkContext& context, bool counted) {
  struct Job {
    EntryData data;
    MemPtr<char> name;
    bool hasTime = false;
    FileTime time{};
    std::string currentName;
    PathManager view;
  };
  auto job = std::make_shared<Job>();
  job->name.reset(memDuplicateText(visit.name));
  const char* current = currentName(context.status);
  // The directories as they are now: the walk goes on and changes them.
  if (job->name == nullptr || current == nullptr ||
      !job->view.initView(*context.pathManager, nullptr)) {
    return false;
  }
  job->currentName = current;
  job->hasTime = visit.time != nullptr;
  if (job->hasTime) job->time = *visit.time;
  const uint64_t estimate = formatMemoryOf(*visit.data, context);
  const uint64_t bytes = estimate != 0 ? estimate : visit.data->size * 3;
  job->data.buffer = std::move(visit.data->buffer);
  job->data.ownedStream = std::move(visit.data->ownedStream);
  job->data.stream = job->data.ownedStream.get();
  job->data.size = visit.data->size;
  const WalkRules* rules = context.rules;
  const InputFormatTable formats = context.formats;
  const OutputOptions options = context.options;
  const bool handed = context.sequencer->submit(
      bytes, [job, steps, first, &texts, rules, formats, options, counted](ProgressSink* sink,
                                                                           EventTarget* target) {
        job->view.deferPublicationsTo(target);
        // Pause and abort act at the start of the entry's work as they do at
        // the start of every entry of the walk.
        waitWhilePaused(sink);
        if (isCancelled(sink)) {
          if (counted) addDoneEntries(sink, 1);
          return;
        }
        StatusContext* status = createStatusContext(0);
        pushName(status, job->currentName.c_str());
        const EnvironmentFaults before = environmentFaults();
        Visit visit{job->name.get(), &job->data, job->hasTime ? &job->time : nullptr};
        const WalkContext context{&job->view, sink, status, rules, nullptr, formats, options};
        for (size_t s = first; s < steps.count && !runStep(steps.steps[s], visit, texts, context);
             ++s) {
        }
        finishEntry(visit, true, before, steps, texts, context, nullptr, ObservedEntry{}, counted);
        destroyStatusContext(status);
        job->data.clear();
        job->view.release();
      });
  if (!handed) {
    // Back to the walk, which goes on with the entry itself.
    visit.data->buffer = std::move(job->data.buffer);
    visit.data->ownedStream = std::move(job->data.ownedStream);
    visit.data->stream = visit.data->ownedStream.get();
  }
  return handed;
}

// Whether the steps write what they take (any but the listing's).
bool stepsWrite(ContentSteps steps) {
  for (size_t s = 0; s < steps.count; ++s) {
    if (steps.steps[s] == ContentStep::identify) return false;
  }
  return true;
}

// Whether `name` names no file once it is resolved as an output name is
// (".", "..", "a/", "\\", "a/.."): its file part is empty.
bool namesNoFile(const char* name) {
  MemPtr<char> resolved(memDuplicateText(name));
  if (resolved == nullptr) return false;
  slashesToBackslashes(resolved.get());
  normalizePath(resolved.get(), false);
  const char* file = resolved.get() + findLastChar(resolved.get(), '\\') + 1;
  return *file == '\0';
}

// The budget an entry the walk works on itself holds in a parallel
// conversion, from its first heavy step to its end (one at a time: the
// steps of a picture's own bitmap run inside their picture's).
class WalkReservation {
 public:
  explicit WalkReservation(EntrySequencer* sequencer) : sequencer_(sequencer) {}
  ~WalkReservation() { release(); }
  WalkReservation(const WalkReservation&) = delete;
  WalkReservation& operator=(const WalkReservation&) = delete;
  void take(uint64_t bytes) {
    if (sequencer_ == nullptr || held_ || bytes == 0 || sequencer_->reserved()) return;
    sequencer_->reserve(bytes);
    held_ = true;
  }
  void release() {
    if (held_) sequencer_->release();
    held_ = false;
  }

 private:
  EntrySequencer* sequencer_;
  bool held_ = false;
};

// What the rules' selection makes of the entry whose name was just pushed.
EntrySelection::Choice chooseEntry(ContentSteps steps, const WalkContext& context) {
  const EntrySelection* selection = walkRules(context).selection;
  if (!steps.selectable || selection == nullptr || selection->empty()) {
    return EntrySelection::Choice::take;
  }
  const char* fullName = currentName(context.status);
  const char* fileName = outermostName(context.status);
  if (fullName == nullptr || fileName == nullptr) return EntrySelection::Choice::take;
  return selection->choose(EntrySelection::entryPaths(fullName, fileName));
}

}  // namespace

const WalkRules& conversionRules() { return kConversionRules; }

const WalkRules& walkRules(const WalkContext& context) {
  return context.rules != nullptr ? *context.rules : kConversionRules;
}

InputFormatTable walkFormats(const WalkContext& context) {
  return context.formats.empty() ? standardInputFormats() : context.formats;
}

bool walkEntries(EntrySource& source, ContentSteps steps, const WalkTexts& texts,
                 const WalkContext& context, uint32_t* refused, bool counted) {
  PathManager* pathManager = context.pathManager;
  ProgressSink* sink = context.sink;
  StatusContext* status = context.status;
  if (pathManager == nullptr || sink == nullptr) return false;
  const uint32_t count = source.entryCount();
  if (counted) addTotalEntries(sink, count);
  WalkObserver* observer = walkRules(context).observer;
  const ObservedWalk observed(observer, source, context);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t namePushes = 0;
    if (context.sequencer != nullptr) context.sequencer->deliverReady();
    waitWhilePaused(sink);
    clearError(status);
    if (isCancelled(sink)) {
      // Abort: the entries left count as done and nothing more is written.
      if (counted) addDoneEntries(sink, count - i);
      return true;
    }
    const EnvironmentFaults before = environmentFaults();
    EntryData data;
    FileTime time{};
    bool opened = false;
    bool handedOff = false;
    ContentSteps offered = steps;
    Visit visit{nullptr, &data, nullptr};
    WalkReservation reservation(context.sequencer);
    MemPtr<char> name(source.entryName(i));
    MemPtr<char> unnamed;
    if (name == nullptr) {
      reportError(status, texts.noName, texts.label);
    } else if (!pushChildName(status, name.get())) {
      reportError(status, texts.pushNameError, texts.label);
    } else {
      ++namePushes;
      visit.name = name.get();
      const EntrySelection::Choice choice = chooseEntry(steps, context);
      offered = choice == EntrySelection::Choice::take ? steps : kEnteredOnly;
      visit.left = choice == EntrySelection::Choice::leave;
      // A name that names no file is written as an entry without a name is;
      // the line says so with the stored name.
      if (!visit.left && stepsWrite(offered) && namesNoFile(name.get())) {
        unnamed.reset(unnamedEntryName(i));
        if (unnamed != nullptr) {
          visit.name = unnamed.get();
          visit.storedName = name.get();
          log(sink, MessageId::walkUnusableName, currentName(status), unnamed.get());
        }
      }
      if (!visit.left) {
        if (source.entryTime(&time, i)) visit.time = &time;
        if (source.openEntryData(i, &data, status)) {
          opened = true;
          if (observer != nullptr) observer->entryOpened(source, i, data);
          for (size_t s = 0; s < offered.count; ++s) {
            // The heavy steps of an entry held in memory go to a worker.
            if (mayHandOff(offered, s, data, context) &&
                handOff(visit, offered, s, texts, context, counted)) {
              handedOff = true;
              break;
            }
            if (runStep(offered.steps[s], visit, texts, context, Inspected{&source, i})) break;
            // What the walk decodes itself takes its share of the budget too.
            if (context.sequencer != nullptr && isHeavy(offered.steps[s]) &&
                offered.keepRefusedEntries) {
              reservation.take(formatMemoryOf(data, context));
            }
            if (runStep(offered.steps[s], visit, texts, context)) break;
          }
        }
        // Entered only for what may lie below it, and no archive after all.
        if (choice == EntrySelection::Choice::enterOnly && !visit.walkedAsArchive &&
            !hasError(status)) {
          visit.left = true;
        }
      }
    }
    if (!handedOff) {
      finishEntry(visit, opened, before, offered, texts, context, refused,
                  ObservedEntry{&source, i, opened ? data.size : 0}, counted);
    }
    data.clear();
    reservation.release();
    name.reset();
    // Both stacks are balanced before the next entry; failing that, the walk
    // cannot go on.
    if (!popSubdirectories(pathManager, &visit.subdirectoryPushes, texts, status)) {
      popNames(&namePushes, texts, status);
      return false;
    }
    if (!popNames(&namePushes, texts, status)) return false;
  }
  clearError(status);
  return true;
}

}  // namespace miroha
