// The content steps an entry's bytes are offered to, and the one body that
// offers them in order: the walk runs it for every entry, and a worker runs
// it for the rest of an entry handed to it, so that each step is offered an
// entry once whoever works on it. Internal to the walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/environment_faults.h"
#include "formats/entry_source.h"
#include "formats/input_format.h"
#include "formats/text/text_entry.h"
#include "walk/entry_selection.h"
#include "walk/entry_walk.h"
#include "walk/source_extractor.h"

namespace miroha {

class WalkReservation;
struct Recognised;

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
  std::string written{};       // where a step wrote the entry whole, for the observer
  const char* kind = nullptr;  // what took or identified it
  bool left = false;           // by the rules' selection
  bool text = false;           // identified as text
  LikelyFormat likely{};       // identified as other data that a format refused
  bool pictureRefused = false;                // a picture format noted why it refused the bytes
  uint64_t indexedSize = 0;                   // its size as its container's index tells it
  std::optional<TextConversion> converted{};  // written as UTF-8 text
  // What the identify step would find, found ahead on a worker; null: the
  // step works it out itself.
  const Recognised* recognised = nullptr;
};

// What the rules' selection makes of the entry whose name was just pushed.
EntrySelection::Choice chooseEntry(ContentSteps steps, const WalkContext& context);

// The entry being walked, for the inspect step; no source on a worker.
struct Inspected {
  const EntrySource* source = nullptr;
  uint32_t index = 0;
};

// Offers the entry to `steps` from `first` on, in order, until one takes
// it (or took it and failed, with an error recorded). On the walk's thread
// (the context has a sequencer) the heavy steps of an entry held in memory
// go to a worker, and `reservation` (optional) takes the entry's share of
// the budget before the walk decodes it itself; true then when the entry
// was handed to a worker, which finishes it. False: the caller finishes the
// entry (finishEntry).
bool offerToSteps(Visit& visit, ContentSteps steps, size_t first, const WalkTexts& texts,
                  const WalkContext& context, Inspected inspected, WalkReservation* reservation,
                  bool counted);

// What the observer is told of an entry besides its visit; no source for an
// entry finished on a worker (walks with an observer keep every entry).
struct ObservedEntry {
  const EntrySource* source = nullptr;
  uint32_t index = 0;
  uint64_t size = 0;
};

// The end of an entry wherever it was worked on: a refused entry kept as it
// is stored, the entry counted, a held extractor destroyed, the observer
// told and a failure logged with the entry's full name. `before` is what the
// machine had failed when the entry began; `refused` (optional) counts the
// entries that failed for a reason in their data.
void finishEntry(Visit& visit, bool opened, const EnvironmentFaults& before, ContentSteps steps,
                 const WalkTexts& texts, const WalkContext& context, uint32_t* refused,
                 ObservedEntry observed, bool counted);

// Pops the subdirectories an entry pushed; false (with the message recorded)
// when one cannot be popped.
bool popSubdirectories(PathManager* pathManager, uint32_t* pushes, const WalkTexts& texts,
                       StatusContext* status);

}  // namespace miroha
