#include "walk/entry_steps.h"

#include "core/environment_faults.h"
#include "core/reporting.h"
#include "io/path_manager.h"
#include "output/raw_output.h"
#include "walk/entry_hand_off.h"
#include "walk/entry_plan.h"
#include "walk/recognition_ahead.h"

namespace miroha {
namespace {

// Offers the entry to `format` and walks it. True when the format took the
// entry (its extractor is then held for the end of the entry, or `refusal`
// recorded when it may not be walked); false when it did not take it, or
// its walk broke off.
bool offerToFormat(const InputFormat& format, Visit& visit, const WalkContext& context,
                   MessageId refusal) {
  ExtractorPtr extractor = createExtractor(format, visit.name, visit.data->stream, visit.data->size,
                                           visit.time, context.status);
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
    if (!triedForEntries(format, role)) continue;
    if (offerToFormat(format, visit, context, refusal)) return &format;
    if (hasError(context.status)) return nullptr;
  }
  return nullptr;
}

// The entry as the writers take it.
EntryOutput outputOf(const Visit& visit, const WalkContext& context) {
  return EntryOutput{context.pathManager, visit.name,   visit.data->stream, visit.data->size,
                     visit.time,          context.sink, context.status,     context.options};
}

// The bomb guard before a step of `role` decodes the entry: true (with the
// reason recorded, so that the entry is kept as stored and the line says
// why) when the format that would take it expands it past the guard's
// limits; false to go on.
bool guardedAgainstBomb(FormatRole role, const Visit& visit, const WalkContext& context) {
  const KeptAsStored kept = bombVerdict(role, *visit.data, context.options, walkFormats(context));
  kept.report(context.status);
  return static_cast<bool>(kept);
}

// Runs one content step; true when the entry is finished with it (taken, or
// failed with an error recorded), false to go on with the next step.
bool runStep(ContentStep step, Visit& visit, const WalkTexts& texts, const WalkContext& context,
             Inspected inspected) {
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
      if (const InputFormat* taken = offerToFormats(FormatRole::container, visit, context,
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
    case ContentStep::picture: {
      if (guardedAgainstBomb(FormatRole::picture, visit, context)) return true;
      const uint8_t likelihood =
          status != nullptr ? status->refusalLikelihood : static_cast<uint8_t>(kRefusalNone);
      if (offerToFormats(FormatRole::picture, visit, context, MessageId::none) != nullptr) {
        // A picture that failed to decode was logged by its own walk.
        visit.refusedInside = visit.held != nullptr && visit.held->refusedEntries() > 0;
        return true;
      }
      // A header that claims a picture its format then refused: the entry
      // goes on as other data, and its end notes why.
      visit.pictureRefused = status != nullptr && status->refusalLikelihood > likelihood;
      return hasError(status);
    }
    case ContentStep::rawEntry:
      if (guardedAgainstBomb(FormatRole::content, visit, context)) return true;
      if (!writeRawEntry(outputOf(visit, context), walkFormats(context))) {
        reportError(status, texts.outputError, texts.label);
      }
      return true;
    case ContentStep::identify: {
      if (const Recognised* found = visit.recognised; found != nullptr) {
        visit.kind = found->plan.kind();
        visit.text = found->plan.text;
        visit.likely = found->plan.likely;
        copyError(found->status.get(), status);
        return true;
      }
      // As `list` shows it, whatever the bomb guard would make of it.
      PlanRequest request{context.options, walkFormats(context)};
      request.options.bombGuard = false;
      EntryPlan plan;
      planEntry(*visit.data, visit.name, nullptr, request, &plan, status);
      visit.kind = plan.kind();
      visit.text = plan.text;
      visit.likely = plan.likely;
      return true;
    }
    case ContentStep::storedEntry:
      if (!writeUnchangedEntry(outputOf(visit, context), &visit.written, &visit.converted)) {
        reportError(status, texts.outputError, texts.label);
      }
      return true;
    case ContentStep::inspect: {
      EntryInspector* inspector = walkRules(context).inspector;
      // A plan made ahead from the entry's stored name: one renamed here is
      // planned again under its new name.
      const Recognised* ahead = visit.storedName == nullptr ? visit.recognised : nullptr;
      if (inspector != nullptr && inspected.source != nullptr &&
          !inspector->inspect(*inspected.source, inspected.index, outputOf(visit, context),
                              walkFormats(context), ahead) &&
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

}  // namespace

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

bool offerToSteps(Visit& visit, ContentSteps steps, size_t first, const WalkTexts& texts,
                  const WalkContext& context, Inspected inspected, WalkReservation* reservation,
                  bool counted) {
  for (size_t s = first; s < steps.count; ++s) {
    // The heavy steps of an entry held in memory go to a worker, which goes
    // on from this step with the same body.
    if (mayHandOff(steps, s, *visit.data, context) &&
        handOff(visit, steps, s, texts, context, counted)) {
      return true;
    }
    // What the walk decodes itself takes its share of the budget first.
    if (reservation != nullptr && needsReservation(steps, s, context)) {
      reservation->take(memoryToReserve(*visit.data, context.options, walkFormats(context)));
    }
    if (runStep(steps.steps[s], visit, texts, context, inspected)) break;
  }
  return false;
}

void finishEntry(Visit& visit, bool opened, const EnvironmentFaults& before, ContentSteps steps,
                 const WalkTexts& texts, const WalkContext& context, uint32_t* refused,
                 ObservedEntry observed, bool counted) {
  StatusContext* status = context.status;
  // A failure with the machine sound came from the entry's data.
  if ((hasError(status) || visit.refusedInside) && !environmentFailedSince(before)) {
    if (refused != nullptr) ++*refused;
    if (opened && steps.keepRefusedEntries) keepRefusedEntry(visit, texts, context);
  }
  if (counted) {
    addDoneEntryBytes(context.sink, visit.indexedSize);
    addDoneEntries(context.sink, 1);
  }
  destroyExtractor(visit.held, status);
  WalkObserver* observer = walkRules(context).observer;
  if (observer != nullptr && observed.source != nullptr) {
    observer->entryWalked(WalkedEntry{
        *observed.source, observed.index,
        visit.storedName != nullptr ? visit.storedName : visit.name, visit.time, observed.size,
        visit.written.empty() ? nullptr : visit.written.c_str(), visit.walkedAsArchive,
        hasError(status) != 0, visit.kind, visit.left, visit.text,
        visit.converted.has_value() ? &*visit.converted : nullptr, visit.likely});
  }
  if (hasError(status)) {
    logStatus(context.sink, status);
  } else if (visit.pictureRefused) {
    note(context.sink,
         recordWithRefusal(status, MessageId::walkDamagedPictureKept, currentName(status)));
  }
}

}  // namespace miroha
