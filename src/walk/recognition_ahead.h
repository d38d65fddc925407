// Telling what entries are on a pool of workers, ahead of the walk. A walk
// whose steps identify entries (the listing) or hand them to an inspector
// that plans them (the mount) reads the next entries of an archive while it
// works on the current one and hands each that is worth it (a picture,
// whose test measures all its packed data) to a worker, which plans it as
// the identify step or the inspector would. The walk takes the answers in
// walk order, on its own thread, so that the observer, the log and every
// result are those of the serial walk.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "core/reporting.h"
#include "core/task_pool.h"
#include "formats/entry_source.h"
#include "walk/entry_plan.h"
#include "walk/entry_walk.h"

namespace miroha {

// What the walks read ahead by default, in bytes of entries.
constexpr uint64_t kReadAheadBytes = uint64_t{24} << 20;

// The workers and the bound on what the walks read ahead, shared by a walk
// and the walks of the archives nested in it (one walk at a time).
class EntryRecognisers {
 public:
  // `workers` threads; what the walks hold read ahead stays below
  // `aheadBytes` and `aheadEntries` entries (per walk). Plans that decode
  // pictures (an inspector's) hold at most `memoryBudget` bytes at once by
  // the entry plan's reckoning (memoryToReserve; 0: defaultMemoryBudget()),
  // one larger than that alone.
  explicit EntryRecognisers(uint32_t workers, uint64_t aheadBytes = kReadAheadBytes,
                            uint64_t memoryBudget = 0);
  EntryRecognisers(const EntryRecognisers&) = delete;
  EntryRecognisers& operator=(const EntryRecognisers&) = delete;

 private:
  friend class RecognitionAhead;
  TaskPool pool_;
  uint64_t aheadBytes_;
  uint32_t aheadEntries_;
  uint64_t memoryBudget_;
  uint64_t held_ = 0;  // read ahead and not yet taken, by every walk (the walk's thread only)
  uint64_t planning_ = 0;  // the plans' memory of what is held, as held_
};

// What the identify step or the inspector found for an entry, worked out
// ahead: the entry's plan (no source or bitmap kept in it).
struct Recognised {
  EntryPlan plan;
  bool planned = false;  // planEntry's answer
  // For an inspector: what the sequencer would reserve for the entry
  // (memoryToReserve), when it was planned.
  uint64_t memory = 0;
  StatusPtr status;  // the plan's error, if it recorded one
};

// One walk's entries read ahead. Internal to the walk: every member is
// called on the walk's thread.
class RecognitionAhead {
 public:
  // Reads ahead only for steps that identify entries, or that hand them to
  // an inspector that plans them ahead (EntryInspector::plansAhead), with
  // the rules' recognisers.
  RecognitionAhead(EntrySource& source, ContentSteps steps, const WalkContext& context);
  // Waits for the work handed out.
  ~RecognitionAhead();
  RecognitionAhead(const RecognitionAhead&) = delete;
  RecognitionAhead& operator=(const RecognitionAhead&) = delete;

  // Reads and hands out the entries after `current` while there is room.
  // The name stack of the walk's status is that of the source (no entry's
  // name pushed).
  void fill(uint32_t current);
  // Entry `index`, when it was read ahead: its bytes moved to `data` and
  // what it was found to be, once its worker is done; null otherwise (the
  // walk opens and identifies it itself).
  const Recognised* take(uint32_t index, EntryData* data);

 private:
  struct Slot {
    uint32_t index = 0;
    EntryData data;
    MemPtr<char> name;
    std::string currentName;
    FileTime time{};
    bool timed = false;
    uint64_t memory = 0;  // counted in planning_
    bool done = false;  // guarded by the mutex
    Recognised found;
  };
  // Whether entry `index` is one to read ahead; it gets its name and full
  // name in `slot`.
  bool worthReading(uint32_t index, Slot* slot);

  EntryRecognisers* recognisers_ = nullptr;  // null: nothing is read ahead
  EntrySource& source_;
  ContentSteps steps_;
  const WalkContext& context_;
  PlanRequest request_;        // how the workers plan entries
  bool forInspector_ = false;  // the plans go to the inspect step
  uint32_t next_ = 0;  // the first entry not yet looked at
  std::deque<std::unique_ptr<Slot>> slots_;
  uint64_t held_ = 0;            // this walk's share of the recognisers' count
  uint64_t planning_ = 0;        // the same for their planning_
  std::unique_ptr<Slot> taken_;  // the slot whose answer take gave
  std::mutex mutex_;
  std::condition_variable finished_;
};

}  // namespace miroha
