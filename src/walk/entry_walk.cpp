#include "walk/entry_walk.h"

#include <iterator>

#include "core/environment_faults.h"
#include "core/reporting.h"
#include "io/path_manager.h"
#include "io/text.h"
#include "walk/entry_hand_off.h"
#include "walk/entry_selection.h"
#include "walk/entry_sequencer.h"
#include "walk/entry_steps.h"
#include "walk/recognition_ahead.h"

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

bool popNames(uint32_t* pushes, const WalkTexts& texts, StatusContext* status) {
  for (; *pushes > 0; --*pushes) {
    if (!popName(status)) {
      reportError(status, texts.popNameError, texts.label);
      return false;
    }
  }
  return true;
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

}  // namespace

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
  // Progress is reckoned by the entries' sizes as the index tells them.
  const auto indexedBytes = [&source, count](uint32_t from) {
    uint64_t bytes = 0;
    for (uint32_t i = from; i < count; ++i) bytes += source.entrySize(i);
    return bytes;
  };
  if (counted) {
    addTotalEntryBytes(sink, indexedBytes(0));
    addTotalEntries(sink, count);
  }
  WalkObserver* observer = walkRules(context).observer;
  const ObservedWalk observed(observer, source, context);
  RecognitionAhead ahead(source, steps, context);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t namePushes = 0;
    if (context.sequencer != nullptr) context.sequencer->deliverReady();
    ahead.fill(i);
    waitWhilePaused(sink);
    clearError(status);
    if (isCancelled(sink)) {
      // Abort: the entries left count as done and nothing more is written.
      if (counted) {
        addDoneEntryBytes(sink, indexedBytes(i));
        addDoneEntries(sink, count - i);
      }
      return true;
    }
    const EnvironmentFaults before = environmentFaults();
    EntryData data;
    FileTime time{};
    bool opened = false;
    bool handedOff = false;
    ContentSteps offered = steps;
    Visit visit{nullptr, &data, nullptr};
    visit.indexedSize = source.entrySize(i);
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
        visit.recognised = ahead.take(i, &data);
        // In a parallel conversion a large entry is read by the worker it
        // may go to, where it lies, and not here first.
        const bool forWorker = context.sequencer != nullptr && observer == nullptr;
        if (visit.recognised != nullptr || (forWorker ? source.openEntryForWorker(i, &data, status)
                                                      : source.openEntryData(i, &data, status))) {
          opened = true;
          if (observer != nullptr) observer->entryOpened(source, i, data);
          handedOff = offerToSteps(visit, offered, 0, texts, context, Inspected{&source, i},
                                   &reservation, counted);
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
