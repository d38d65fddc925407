#include "walk/entry_hand_off.h"

#include <memory>
#include <string>

#include "core/environment_faults.h"
#include "core/reporting.h"
#include "io/path_manager.h"
#include "walk/entry_plan.h"
#include "walk/entry_sequencer.h"

namespace miroha {
namespace {

bool isHeavy(ContentStep step) {
  return step == ContentStep::picture || step == ContentStep::rawEntry;
}

// Entries smaller than this that are not pictures are cheaper to write on
// the walk than to hand to a worker.
constexpr uint64_t kSmallEntry = 256 * 1024;

}  // namespace

bool mayHandOff(ContentSteps steps, size_t s, const EntryData& data, const WalkContext& context) {
  return context.sequencer != nullptr && walkRules(context).observer == nullptr &&
         steps.keepRefusedEntries && isHeavy(steps.steps[s]) && data.ownedStream != nullptr &&
         (data.size >= kSmallEntry ||
          memoryToReserve(data, context.options, walkFormats(context)) != 0);
}

bool needsReservation(ContentSteps steps, size_t s, const WalkContext& context) {
  return context.sequencer != nullptr && steps.keepRefusedEntries && isHeavy(steps.steps[s]);
}

bool handOff(Visit& visit, ContentSteps steps, size_t first, const WalkTexts& texts,
             const WalkContext& context, bool counted) {
  struct Job {
    EntryData data;
    MemPtr<char> name;
    bool hasTime = false;
    FileTime time{};
    std::string currentName;
    PathManager view;
    uint64_t indexedSize = 0;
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
  job->indexedSize = visit.indexedSize;
  job->hasTime = visit.time != nullptr;
  if (job->hasTime) job->time = *visit.time;
  const uint64_t estimate = memoryToReserve(*visit.data, context.options, walkFormats(context));
  const uint64_t bytes = estimate != 0 ? estimate : visit.data->size * 3;
  job->data.buffer = std::move(visit.data->buffer);
  job->data.ownedStream = std::move(visit.data->ownedStream);
  job->data.stream = job->data.ownedStream.get();
  job->data.size = visit.data->size;
  const WalkRules* rules = context.rules;
  const InputFormatTable formats = context.formats;
  const OutputOptions options = context.options;
  const bool handed =
      context.sequencer->submit(bytes, [job, steps, first, &texts, rules, formats, options,
                                        counted](ProgressSink* sink, EventTarget* target) {
        job->view.deferPublicationsTo(target);
        // Pause and abort act at the start of the entry's work as they do at
        // the start of every entry of the walk.
        waitWhilePaused(sink);
        if (isCancelled(sink)) {
          if (counted) {
            addDoneEntryBytes(sink, job->indexedSize);
            addDoneEntries(sink, 1);
          }
          return;
        }
        StatusContext* status = createStatusContext(0);
        pushName(status, job->currentName.c_str());
        const EnvironmentFaults before = environmentFaults();
        Visit visit{job->name.get(), &job->data, job->hasTime ? &job->time : nullptr};
        visit.indexedSize = job->indexedSize;
        // The worker's context has no sequencer: the rest of the steps run
        // here, within the share submit took.
        const WalkContext context{&job->view, sink, status, rules, nullptr, formats, options};
        offerToSteps(visit, steps, first, texts, context, Inspected{}, nullptr, counted);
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

void WalkReservation::take(uint64_t bytes) {
  if (sequencer_ == nullptr || held_ || bytes == 0 || sequencer_->reserved() != 0) return;
  sequencer_->reserve(bytes);
  held_ = true;
}

void WalkReservation::release() {
  if (held_) sequencer_->release();
  held_ = false;
}

}  // namespace miroha
