// Parallel conversion in walk order. The walk stays on one thread and hands
// the heavy work of an entry (decoding a picture, normalising and encoding a
// bitmap, copying bytes) to a pool of workers. Everything an entry reports,
// its log lines, counters and the publication of its output files, is
// recorded in a segment of its own and delivered to the job's sink strictly
// in walk order, so that the names chosen, the files' contents and times, the
// log and the counters are those of a serial conversion.
//
// The sequencer lives on the walk's thread: every member is called there,
// except what the workers do through the segments they are given.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "core/memory.h"
#include "core/recorded_events.h"
#include "core/task_pool.h"

namespace miroha {

class ProgressSink;

class EntrySequencer final : public EventTarget {
 public:
  // Work a worker runs: it reports through `sink` (which records into its
  // segment); what it records is delivered after everything handed out or
  // recorded before it.
  using Work = std::function<void(ProgressSink* sink, EventTarget* target)>;

  // `sink` is the job's sink, which only this thread calls (isCancelled and
  // waitWhilePaused excepted: the workers ask them too). At most
  // `maxInFlight` entries are handed out and not yet delivered at once, and
  // the entries being worked on (by the workers, and by the walk itself
  // through reserve) hold at most `memoryBudget` bytes between them; an
  // entry that needs more is let through alone, when nothing else holds any.
  EntrySequencer(ProgressSink* sink, uint32_t workers, uint32_t maxInFlight, uint64_t memoryBudget);
  // Waits for the workers and delivers everything.
  ~EntrySequencer() override;
  EntrySequencer(const EntrySequencer&) = delete;
  EntrySequencer& operator=(const EntrySequencer&) = delete;

  // False when the sequencer could not be set up (memory ran out).
  bool ready() const { return walkSink_ != nullptr; }

  // The sink the walk reports through: it records into the walk's own
  // segment, after everything handed out so far.
  ProgressSink* walkSink() const { return walkSink_; }
  // The walk's current segment (EventTarget), for deferred publications.
  RecordedEvents& currentEvents() override;
  // What the walk records while nothing handed out is still before it goes
  // to the sink at once, as it would without workers.
  void recorded() override;
  // The job's sink while nothing handed out is still before the walk's
  // events: they need no recording then.
  ProgressSink* passThrough() override;

  // Hands `work` to a worker; `bytes` is what it holds in memory until done.
  // Waits, delivering what is ready meanwhile, while too much is in flight.
  // False when the work could not be handed out (memory ran out): the caller
  // does it itself.
  bool submit(uint64_t bytes, Work work);
  // Takes `bytes` of the budget for an entry the walk works on itself,
  // waiting (and delivering what is ready) while the workers hold too much;
  // given back by release, before the next reservation or submission.
  void reserve(uint64_t bytes);
  void release();
  // The bytes the walk holds by reserve; 0 while it holds none.
  uint64_t reserved() const { return walkReserved_; }
  // Delivers every segment at the front that is complete, and what the walk
  // recorded so far when its segment is at the front.
  void deliverReady();
  // Waits for everything handed out and delivers it all.
  void drain();

 private:
  struct Segment {
    RecordedEvents events;
    bool forWalk = false;  // the walk's own segment, open while it is the last
    bool done = false;     // a worker's segment whose work has finished
    uint64_t bytes = 0;
  };
  // A worker's view of its segment.
  struct WorkerTarget final : EventTarget {
    explicit WorkerTarget(Segment* segment) : segment(segment) {}
    RecordedEvents& currentEvents() override { return segment->events; }
    Segment* segment;
  };

  void openWalkSegment();
  // Whether the first worker's segment is finished (the lock held).
  bool frontDone() const;
  // Waits until a worker finishes something.
  void waitForProgress(std::unique_lock<std::mutex>& lock);
  // Whether `bytes` more may be held now (the lock held).
  bool memoryFor(uint64_t bytes) const {
    return MemoryBudget::admits(bytesInFlight_, holders_, bytes, memoryBudget_);
  }
  // Waits, delivering, until memoryFor(bytes) and, for a submission, a place
  // among the undelivered entries; returns with the lock held.
  std::unique_lock<std::mutex> waitForRoom(uint64_t bytes, bool submission);

  ProgressSink* sink_;
  ProgressSink* walkSink_ = nullptr;
  uint32_t maxInFlight_;
  uint64_t memoryBudget_;
  std::mutex mutex_;  // guards `done` and the counts below
  std::condition_variable finished_;
  std::deque<std::unique_ptr<Segment>> segments_;
  uint32_t undelivered_ = 0;  // handed out, not yet delivered
  uint32_t running_ = 0;      // handed out, not yet finished
  uint64_t completed_ = 0;    // finished so far, to wait for the next
  uint64_t bytesInFlight_ = 0;  // held by the running work and the walk's reservation
  uint32_t holders_ = 0;        // running work, and the walk while it holds a reservation
  uint64_t walkReserved_ = 0;   // the walk's reservation (only the walk's thread changes it)
  std::unique_ptr<TaskPool> pool_;
};

// The conversion's default for how many entries may be in flight per worker.
constexpr uint32_t kEntriesInFlightPerWorker = 4;

}  // namespace miroha
