/*
 * Runs entries' work on a pool while their events reach the sink in walk order. Events are kept in
 * a queue of segments, the walk's own alternating with one for each submitted entry, and the front
 * of the queue is delivered as soon as it is finished. The queue itself changes without the mutex,
 * so submitting, reserving and draining belong to one thread; the mutex guards the counters and
 * each segment's done flag, which workers update.
 */
#include "walk/entry_sequencer.h"

#include <new>

#include "core/recorded_events.h"
#include "core/reporting.h"

namespace miroha {

// A limit of 0 becomes 1, since undelivered_ < 0 could never hold and no submission would get
// room.
EntrySequencer::EntrySequencer(ProgressSink* sink, uint32_t workers, uint32_t maxInFlight,
                               uint64_t memoryBudget)
    : sink_(sink), maxInFlight_(maxInFlight == 0 ? 1 : maxInFlight), memoryBudget_(memoryBudget) {
  openWalkSegment();
  walkSink_ = new (std::nothrow) EventRecorder(this, sink);
  pool_ = std::make_unique<TaskPool>(workers);
}

EntrySequencer::~EntrySequencer() {
  drain();
  pool_.reset();
  delete walkSink_;
}

void EntrySequencer::openWalkSegment() {
  auto segment = std::make_unique<Segment>();
  segment->forWalk = true;
  segments_.push_back(std::move(segment));
}

RecordedEvents& EntrySequencer::currentEvents() { return segments_.back()->events; }

void EntrySequencer::recorded() {
  if (segments_.size() == 1) segments_.front()->events.deliver(sink_);
}

// The sink itself is handed out only when nothing recorded earlier is still waiting, so direct
// events cannot overtake it.
ProgressSink* EntrySequencer::passThrough() {
  return segments_.size() == 1 && segments_.front()->events.empty() ? sink_ : nullptr;
}

bool EntrySequencer::frontDone() const {
  for (const auto& segment : segments_) {
    if (!segment->forWalk) return segment->done;
  }
  return false;
}

// The caller already holds the lock, so no completion can slip in between reading the count and
// waiting.
void EntrySequencer::waitForProgress(std::unique_lock<std::mutex>& lock) {
  const uint64_t before = completed_;
  finished_.wait(lock, [&] { return completed_ != before; });
}

// Returns with the mutex held, so reserve can add its bytes before the counters change.
std::unique_lock<std::mutex> EntrySequencer::waitForRoom(uint64_t bytes, bool submission) {
  for (;;) {
    deliverReady();
    std::unique_lock<std::mutex> lock(mutex_);
    if ((!submission || undelivered_ < maxInFlight_) && memoryFor(bytes)) return lock;
    // Work that finished since the delivery above is delivered first.
    if (running_ == 0 || frontDone()) continue;
    waitForProgress(lock);
  }
}

// walkReserved_ holds a single amount, so each reserve needs its release before the next.
void EntrySequencer::reserve(uint64_t bytes) {
  std::unique_lock<std::mutex> lock = waitForRoom(bytes, false);
  bytesInFlight_ += bytes;
  ++holders_;
  walkReserved_ = bytes;
}

void EntrySequencer::release() {
  std::lock_guard<std::mutex> lock(mutex_);
  bytesInFlight_ -= walkReserved_;
  --holders_;
  walkReserved_ = 0;
}

bool EntrySequencer::submit(uint64_t bytes, Work work) {
  // Room first: a place among the entries not yet delivered (finished work
  // holds its output files until its turn), and the memory the entry needs.
  waitForRoom(bytes, true).unlock();

  auto segment = std::make_unique<Segment>();
  segment->bytes = bytes;
  Segment* raw = segment.get();
  auto target = std::make_shared<WorkerTarget>(raw);
  ProgressSink* sink = new (std::nothrow) EventRecorder(target.get(), sink_);
  if (sink == nullptr) return false;
  // The walk's segment ends here; what it records next comes after this work.
  segments_.push_back(std::move(segment));
  openWalkSegment();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++undelivered_;
    ++running_;
    ++holders_;
    bytesInFlight_ += bytes;
  }
  pool_->submit([this, raw, target, sink, work = std::move(work)] {
    work(sink, target.get());
    // The recorder goes before done is set, because the walk may then destroy the segment.
    delete sink;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      raw->done = true;
      --running_;
      --holders_;
      ++completed_;
      bytesInFlight_ -= raw->bytes;
    }
    finished_.notify_all();
  });
  return true;
}

void EntrySequencer::deliverReady() {
  while (!segments_.empty()) {
    Segment* front = segments_.front().get();
    if (front->forWalk) {
      // The walk's events so far; an open segment stays for what follows.
      front->events.deliver(sink_);
      if (segments_.size() == 1) return;
      segments_.pop_front();
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!front->done) return;
    }
    front->events.deliver(sink_);
    segments_.pop_front();
    std::lock_guard<std::mutex> lock(mutex_);
    // Lowered at delivery, not completion: with a limit of 2, one entry running and a finished one
    // queued behind it still block a third.
    --undelivered_;
  }
}

void EntrySequencer::drain() {
  for (;;) {
    deliverReady();
    std::unique_lock<std::mutex> lock(mutex_);
    if (running_ == 0) break;
    if (frontDone()) continue;
    waitForProgress(lock);
  }
  // Delivers work that finished between the last delivery and the check of running_.
  deliverReady();
}

}  // namespace miroha
