#include "decoders/entry_walk.h"

#include <string>

#include "core/environment_faults.h"
#include "core/reporting.h"
#include "decoders/grp_extract.h"
#include "decoders/pak_extract.h"
#include "io/path_manager.h"
#include "output/raw_output.h"

namespace miroha {

namespace walk_messages {
const char kNestingTooDeep[] = "アーカイブの入れ子が深すぎます(PAK展開)";
}

namespace {

constexpr ContentStep kArchiveEntrySteps[] = {ContentStep::nestedArchive, ContentStep::picture,
                                              ContentStep::rawEntry};
constexpr ContentStep kPictureEntrySteps[] = {ContentStep::rawEntry};

// A picture's bitmap that cannot be written is not copied: the archive that
// holds the picture keeps the picture's own bytes instead.
const WalkRules kConversionRules = {
    {kArchiveEntrySteps, std::size(kArchiveEntrySteps), true},
    {kPictureEntrySteps, std::size(kPictureEntrySteps), false},
    nullptr,
};

// One entry on its way through the walk: what it pushed, what it opened.
struct Visit {
  const char* name;
  const EntryData* data;
  const FileTime* time;
  uint32_t subdirectoryPushes = 0;
  ExtractorPtr held{};  // an extractor whose walk ended, destroyed when the entry is finished
  bool refusedInside = false;  // the decoder that took it could not convert it
  bool walkedAsArchive = false;
  std::string written{};  // where a step wrote the entry whole, for the observer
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
      reportError(status, texts.popSubdirectoryError);
      return false;
    }
  }
  return true;
}

bool popNames(uint32_t* pushes, const WalkTexts& texts, StatusContext* status) {
  for (; *pushes > 0; --*pushes) {
    if (!popName(status)) {
      reportError(status, texts.popNameError);
      return false;
    }
  }
  return true;
}

// Offers the entry to a decoder made by `create` and walks it. True when the
// decoder took the entry (its extractor is then held for the end of the
// entry, or `refusal` recorded when it may not be walked); false when it did
// not take it, or its walk broke off.
bool offerToDecoder(DecoderConstructor create, Visit& visit, const WalkContext& context,
                    const char* refusal) {
  ExtractorPtr extractor =
      create(visit.name, visit.data->stream, visit.data->size, visit.time, context.status);
  if (extractor == nullptr) return false;
  if (refusal != nullptr) {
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

// Runs one content step; true when the entry is finished with it (taken, or
// failed with an error recorded), false to go on with the next step.
bool runStep(ContentStep step, Visit& visit, const WalkTexts& texts, const WalkContext& context) {
  StatusContext* status = context.status;
  PathManager* pathManager = context.pathManager;
  switch (step) {
    case ContentStep::nestedArchive:
      // A nested archive's output goes below a subdirectory named after it.
      if (!pathManager->appendSubdirectory(visit.name)) {
        reportError(status, texts.appendSubdirectoryError);
        return true;
      }
      ++visit.subdirectoryPushes;
      // The subdirectory stack holds one level per archive entry on the way
      // down, which bounds how deep archives may nest.
      if (offerToDecoder(createPakExtractor, visit, context,
                         pathManager->subdirectoryTop > kMaxArchiveNesting
                             ? walk_messages::kNestingTooDeep
                             : nullptr)) {
        visit.walkedAsArchive = visit.held != nullptr;
        return true;
      }
      if (hasError(status)) return true;
      // Whatever else the entry is goes into the archive's own directory.
      return !popSubdirectories(pathManager, &visit.subdirectoryPushes, texts, status);
    case ContentStep::picture:
      if (offerToDecoder(createGrpExtractor, visit, context, nullptr)) {
        // A picture that failed to decode was logged by its own walk.
        visit.refusedInside = visit.held != nullptr && visit.held->refusedEntries() > 0;
        return true;
      }
      return hasError(status);
    case ContentStep::rawEntry:
      if (!writeRawEntry(pathManager, visit.name, visit.data->stream, visit.data->size, visit.time,
                         context.sink, status)) {
        reportError(status, texts.outputError);
      }
      return true;
    case ContentStep::storedEntry:
      if (!writeUnchangedEntry(pathManager, visit.name, visit.data->stream, visit.data->size,
                               visit.time, context.sink, status, &visit.written)) {
        reportError(status, texts.outputError);
      }
      return true;
  }
  return true;
}

// Writes a refused entry's bytes unchanged under its own name in the
// archive's directory. The failure's message stays the one recorded.
void keepRefusedEntry(Visit& visit, const WalkTexts& texts, const WalkContext& context) {
  visit.held.reset();
  visit.walkedAsArchive = false;
  if (!popSubdirectories(context.pathManager, &visit.subdirectoryPushes, texts, context.status)) {
    return;
  }
  writeStoredEntry(context.pathManager, visit.name, visit.data->stream, visit.data->size,
                   visit.time, context.sink, context.status, &visit.written);
}

}  // namespace

const WalkRules& conversionRules() { return kConversionRules; }

const WalkRules& walkRules(const WalkContext& context) {
  return context.rules != nullptr ? *context.rules : kConversionRules;
}

bool walkEntries(EntrySource& source, ContentSteps steps, const WalkTexts& texts,
                 const WalkContext& context, uint32_t* refused) {
  PathManager* pathManager = context.pathManager;
  ProgressSink* sink = context.sink;
  StatusContext* status = context.status;
  if (pathManager == nullptr || sink == nullptr) return false;
  const uint32_t count = source.entryCount();
  addTotalEntries(sink, count);
  WalkObserver* observer = walkRules(context).observer;
  const ObservedWalk observed(observer, source, context);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t namePushes = 0;
    waitWhilePaused(sink);
    clearError(status);
    if (isCancelled(sink)) {
      // Abort: the entries left count as done and nothing more is written.
      addDoneEntries(sink, count - i);
      return true;
    }
    const EnvironmentFaults before = environmentFaults();
    EntryData data;
    FileTime time{};
    bool opened = false;
    Visit visit{nullptr, &data, nullptr};
    MemPtr<char> name(source.entryName(i));
    if (name == nullptr) {
      reportError(status, texts.noName);
    } else if (!pushChildName(status, name.get())) {
      reportError(status, texts.pushNameError);
    } else {
      ++namePushes;
      visit.name = name.get();
      if (source.entryTime(&time, i)) visit.time = &time;
      if (source.openEntryData(i, &data, status)) {
        opened = true;
        for (size_t s = 0; s < steps.count && !runStep(steps.steps[s], visit, texts, context);
             ++s) {
        }
      }
    }
    // A failure with the machine sound came from the entry's data.
    if ((hasError(status) || visit.refusedInside) && !environmentFailedSince(before)) {
      if (refused != nullptr) ++*refused;
      if (opened && steps.keepRefusedEntries) keepRefusedEntry(visit, texts, context);
    }
    addDoneEntries(sink, 1);
    destroyExtractor(visit.held, status);
    if (observer != nullptr) {
      observer->entryWalked(WalkedEntry{source, i, visit.name, visit.time, opened ? data.size : 0,
                                        visit.written.empty() ? nullptr : visit.written.c_str(),
                                        visit.walkedAsArchive, hasError(status) != 0});
    }
    if (hasError(status)) logStatus(sink, status);
    data.clear();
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
