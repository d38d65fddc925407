// The parallel side of the walk: which entries go to a worker, handing one
// over with everything it needs, and the share of the job's memory budget
// that an entry the walk works on itself holds. Internal to the walk.
#pragma once

#include <cstddef>
#include <cstdint>

#include "walk/entry_steps.h"

namespace miroha {

class EntrySequencer;

// Whether step `s` and the ones after it may run on a worker: in a parallel
// conversion, for the entries of an archive (whose failures are settled where
// they are worked on), held in memory of their own (an entry read through the
// archive's own stream needs the walk's stream and stays here), when there is
// enough work in them. A walk with an observer keeps its entries, so that
// the observer is told about each in turn on the walk's thread.
bool mayHandOff(ContentSteps steps, size_t s, const EntryData& data, const WalkContext& context);

// The rest of an entry's offering, from step `first` on, and its end, on a
// worker, after the worker's share of the budget is taken; what it reports
// is delivered in walk order. False when it could not be handed out (the
// walk then goes on with the entry itself).
bool handOff(Visit& visit, ContentSteps steps, size_t first, const WalkTexts& texts,
             const WalkContext& context, bool counted);

// Whether the walk, working on step `s` itself in a parallel conversion,
// must hold the entry's share of the budget while it does: a heavy step of
// an archive's entry (a picture's own bitmap is written inside its
// picture's share).
bool needsReservation(ContentSteps steps, size_t s, const WalkContext& context);

// The budget an entry the walk works on itself holds in a parallel
// conversion, from its first heavy step to its end (one at a time).
class WalkReservation {
 public:
  explicit WalkReservation(EntrySequencer* sequencer) : sequencer_(sequencer) {}
  ~WalkReservation() { release(); }
  WalkReservation(const WalkReservation&) = delete;
  WalkReservation& operator=(const WalkReservation&) = delete;
  // Takes `bytes` (waiting while the workers hold too much), unless the walk
  // holds a reservation already or there is nothing to take.
  void take(uint64_t bytes);
  void release();

 private:
  EntrySequencer* sequencer_;
  bool held_ = false;
};

}  // namespace miroha
