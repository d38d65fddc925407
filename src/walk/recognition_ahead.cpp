#include "walk/recognition_ahead.h"

#include <algorithm>

#include "core/memory.h"
#include "io/stream_window.h"
#include "walk/entry_steps.h"

namespace miroha {
namespace {

// Entries smaller than this are told apart faster by the walk itself than
// handed to a worker; larger ones than this are read in place by archives.
constexpr uint64_t kAheadFrom = 16 * 1024;
constexpr uint64_t kAheadBelow = 4 * 1024 * 1024;
constexpr uint32_t kAheadPerWorker = 2;

bool hasStep(ContentSteps steps, ContentStep step) {
  for (size_t s = 0; s < steps.count; ++s) {
    if (steps.steps[s] == step) return true;
  }
  return false;
}

}  // namespace

EntryRecognisers::EntryRecognisers(uint32_t workers, uint64_t aheadBytes, uint64_t memoryBudget)
    : pool_(workers),
      aheadBytes_(aheadBytes),
      aheadEntries_(kAheadPerWorker * pool_.workers()),
      memoryBudget_(memoryBudget != 0 ? memoryBudget : defaultMemoryBudget()) {}

RecognitionAhead::RecognitionAhead(EntrySource& source, ContentSteps steps,
                                   const WalkContext& context)
    : source_(source), steps_(steps), context_(context), request_{context.options} {
  const WalkRules& rules = walkRules(context);
  if (rules.recognisers == nullptr) return;
  if (hasStep(steps, ContentStep::identify)) {
    // As the identify step asks, whatever the bomb guard would make of it.
    request_.formats = walkFormats(context);
    request_.options.bombGuard = false;
    recognisers_ = rules.recognisers;
  } else if (hasStep(steps, ContentStep::inspect) && rules.inspector != nullptr &&
             rules.inspector->plansAhead(walkFormats(context), &request_)) {
    forInspector_ = true;
    recognisers_ = rules.recognisers;
  }
}

RecognitionAhead::~RecognitionAhead() {
  std::unique_lock<std::mutex> lock(mutex_);
  finished_.wait(lock, [this] {
    return std::all_of(slots_.begin(), slots_.end(), [](const auto& slot) { return slot->done; });
  });
  lock.unlock();
  if (recognisers_ != nullptr) {
    recognisers_->held_ -= held_;
    recognisers_->planning_ -= planning_;
  }
}

bool RecognitionAhead::worthReading(uint32_t index, Slot* slot) {
  const uint64_t size = source_.entrySize(index);
  if (size < kAheadFrom || size >= kAheadBelow) return false;
  StatusContext* status = context_.status;
  slot->name.reset(source_.entryName(index));
  if (slot->name == nullptr || !pushChildName(status, slot->name.get())) return false;
  // Only what the walk will open and identify: what the selection takes.
  const bool taken = chooseEntry(steps_, context_) == EntrySelection::Choice::take;
  if (const char* current = currentName(status); taken && current != nullptr) {
    slot->currentName = current;
  }
  popName(status);
  return taken && !slot->currentName.empty();
}

void RecognitionAhead::fill(uint32_t current) {
  if (recognisers_ == nullptr) return;
  next_ = std::max(next_, current);
  const uint32_t count = source_.entryCount();
  while (next_ < count && slots_.size() < recognisers_->aheadEntries_) {
    const uint32_t index = next_;
    // Room comes back as the walk takes what is held.
    if (recognisers_->held_ + source_.entrySize(index) > recognisers_->aheadBytes_) return;
    ++next_;
    auto slot = std::make_unique<Slot>();
    slot->index = index;
    if (!worthReading(index, slot.get())) continue;
    slot->timed = forInspector_ && source_.entryTime(&slot->time, index);
    slot->found.status.reset(createStatusContext(0));
    // An entry that cannot be opened here is opened by the walk, which
    // reports why; one read in place needs the archive's stream and stays
    // there too. Where the source can, the worker reads the bytes itself,
    // where they lie.
    StatusPtr scratch(createStatusContext(0));
    if (slot->found.status == nullptr || scratch == nullptr ||
        !source_.openEntryForWorker(index, &slot->data, scratch.get()) ||
        slot->data.ownedStream == nullptr) {
      continue;
    }
    if (forInspector_) {
      // What planning it holds, from its first bytes; the stream goes back
      // to the entry's first byte.
      uint64_t first = 0;
      const bool told = slot->data.stream->tell(&first);
      slot->memory = memoryToReserve(slot->data, request_.options, request_.formats);
      if (told) seekTo(slot->data.stream, first);
      if (recognisers_->planning_ > 0 &&
          recognisers_->planning_ + slot->memory > recognisers_->memoryBudget_) {
        // Opened again once the walk has taken what is held.
        --next_;
        return;
      }
    }
    held_ += slot->data.size;
    recognisers_->held_ += slot->data.size;
    planning_ += slot->memory;
    recognisers_->planning_ += slot->memory;
    Slot* work = slot.get();
    slots_.push_back(std::move(slot));
    recognisers_->pool_.submit([this, work] {
      StatusContext* status = work->found.status.get();
      pushName(status, work->currentName.c_str());
      Recognised& found = work->found;
      EntryData& data = work->data;
      found.planned = planEntry(data, work->name.get(), work->timed ? &work->time : nullptr,
                                request_, &found.plan, status);
      if (found.planned) found.memory = work->memory;
      // The name is the walk's to give: only the error goes back.
      popName(status);
      const std::lock_guard<std::mutex> lock(mutex_);
      work->done = true;
      finished_.notify_all();
    });
  }
}

const Recognised* RecognitionAhead::take(uint32_t index, EntryData* data) {
  taken_.reset();
  if (recognisers_ == nullptr) return nullptr;
  while (!slots_.empty() && slots_.front()->index <= index) {
    std::unique_ptr<Slot>& front = slots_.front();
    {
      std::unique_lock<std::mutex> lock(mutex_);
      finished_.wait(lock, [&front] { return front->done; });
    }
    held_ -= front->data.size;
    recognisers_->held_ -= front->data.size;
    planning_ -= front->memory;
    recognisers_->planning_ -= front->memory;
    if (front->index == index) {
      taken_ = std::move(front);
      slots_.pop_front();
      data->takeFrom(taken_->data);
      return &taken_->found;
    }
    slots_.pop_front();
  }
  return nullptr;
}

}  // namespace miroha
