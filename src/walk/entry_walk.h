// The one walk over the entries of a source, shared by archives and pictures:
// per entry it waits while paused, stops on abort, pushes the entry's name,
// takes its time, opens its bytes, offers them to the content steps of the
// source's kind in order, logs a failure with the entry's full name, and
// restores the name and directory stacks before the next entry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/output_options.h"
#include "output/entry_output.h"
#include "formats/entry_source.h"
#include "formats/input_format.h"
#include "formats/text/text_entry.h"
#include "walk/entry_plan.h"

namespace miroha {

class EntryRecognisers;
struct Recognised;
class EntrySelection;
class EntrySequencer;
class PathManager;
class ProgressSink;
struct StatusContext;
struct WalkRules;

// What a walk over entries works with: where output goes, who listens, where
// errors are recorded, the rules of the walk (what an entry's content is
// offered to; null: the conversion's), for a parallel conversion the
// sequencer that hands entries to workers (null: every entry is worked on by
// the walk itself), the formats entries may be (empty: the standard ones)
// and how output files are made.
struct WalkContext {
  PathManager* pathManager;
  ProgressSink* sink;
  StatusContext* status;
  const WalkRules* rules;
  EntrySequencer* sequencer;
  InputFormatTable formats = {};
  OutputOptions options = {};
};

// The formats a context's walk tries: its own, or the standard ones.
InputFormatTable walkFormats(const WalkContext& context);

// Archives nested deeper than this inside a file are not unpacked: such an
// entry is logged with pakExtractNestingTooDeep (entries of other kinds at that depth
// are still written). Real archives nest a level or two; without a bound a
// small hostile file nested thousands of levels deep would exhaust the stack
// and, through the copies of every level, memory.
constexpr uint32_t kMaxArchiveNesting = 16;


// What an entry's bytes are offered to. The first step that takes the entry
// ends the offering; a step that took it and failed (an error recorded) ends
// it too.
enum class ContentStep : uint8_t {
  // A container format (a PAK archive), unpacked into a subdirectory named
  // after the entry.
  nestedArchive,
  // A picture format (a GRP picture), written as an image in the archive's
  // own directory.
  picture,
  // Identified by its bytes among the content formats and written (the last
  // step, always taken).
  rawEntry,
  // Written exactly as stored under the entry's own name, without looking at
  // its bytes; a copy that breaks off is kept beside its error, as rawEntry
  // keeps it (a last step, always taken).
  storedEntry,
  // Identified by its bytes (see planEntry) for the observer, and not
  // written (a last step, always taken).
  identify,
  // Handed to the rules' inspector, which decides for itself what becomes of
  // it (a last step, always taken; without an inspector nothing is done).
  inspect,
};

struct ContentSteps {
  const ContentStep* steps;
  size_t count;
  // An entry whose conversion fails for a reason in its data (not a fault of
  // the machine: a failed read, write or allocation) is then written
  // unchanged under its own name, so that no entry is lost; its log line
  // stays the failure's.
  bool keepRefusedEntries;
  // Whether the rules' selection chooses which of these entries are taken:
  // true for the entries of archives (a picture's bitmap goes with its
  // picture).
  bool selectable = false;
};

// One entry as the walk finished it, for a WalkObserver. Texts and the time
// are borrowed for the call.
struct WalkedEntry {
  const EntrySource& source;  // the archive or picture the entry belongs to
  uint32_t index;
  const char* name;      // as the source names it (CP932, backslashes); null when it could not
  const FileTime* time;  // null when the entry has none
  uint64_t size;         // its bytes; 0 when they could not be opened
  const char* written;   // full internal path of the file it was written to whole; null for none
  bool walkedAsArchive;  // unpacked as a nested archive (its own walk was observed)
  bool failed;           // an error was recorded for it (and is logged right after)
  // What the entry is, as `list --json` calls it: the kind of the format
  // that took it or that the identify step found ("data" for none of them);
  // null when nothing identified it.
  const char* kind;
  bool left;             // the rules' selection left it: nothing was done with it
  // Plain data that is text (text_entry.h), as the identify step found.
  bool text = false;
  // Written as UTF-8 text by the storedEntry step (the walk's options asked
  // for it): what undoing that needs; null otherwise.
  const TextConversion* converted = nullptr;
  // Other data a picture format refused, as the identify step found.
  LikelyFormat likely{};
};

// Told about every source walked and every entry finished, in walk order:
// sourceEntered before a source's first entry, entryWalked once per entry
// where the entry is finished (after its output was published, before its
// log line), sourceLeft when the source's walk ends, however it ends. A
// nested archive is entered and left while the entry that holds it is being
// walked, so before that entry's entryWalked. Calls never overlap.
class WalkObserver {
 public:
  virtual ~WalkObserver() = default;
  // `context` is the walk's: its path manager's stacks tell where the
  // source's output goes.
  virtual void sourceEntered(const EntrySource& source, const WalkContext& context) = 0;
  virtual void entryWalked(const WalkedEntry& entry) = 0;
  virtual void sourceLeft(const EntrySource& source) = 0;
  // The bytes of entry `index` of `source` were opened (`data`, borrowed for
  // the call), before any step is offered them; a nested archive among them
  // is entered after this.
  virtual void entryOpened(const EntrySource& source, uint32_t index, const EntryData& data) {
    (void)source, (void)index, (void)data;
  }
};

// What the inspect step hands an entry to: a front end that takes entries
// its own way (the mount describes the file the conversion would make of
// each, without making it).
class EntryInspector {
 public:
  virtual ~EntryInspector() = default;
  // Entry `index` of `source`, as the writers would be handed it (its stream
  // at the entry's first byte, to be left there), with the formats of the
  // walk; `ahead` (may be null) is the entry's plan, made ahead on a worker
  // as plansAhead asked, with its error. False when it failed: an error is
  // then recorded, or the walk records the output error of the source's
  // texts.
  virtual bool inspect(const EntrySource& source, uint32_t index, const EntryOutput& entry,
                       InputFormatTable formats, const Recognised* ahead) = 0;
  // Whether entries may be planned ahead on the rules' recognisers
  // (recognition_ahead.h) for inspect, with the formats of the walk: the
  // request they are planned with goes in `request` (its options are the
  // walk's). False: inspect plans every entry itself.
  virtual bool plansAhead(InputFormatTable formats, PlanRequest* request) const {
    (void)formats, (void)request;
    return false;
  }
};

// The rules of one kind of walk.
struct WalkRules {
  ContentSteps archiveEntries;  // for each entry of an archive
  ContentSteps pictureEntries;  // for the bitmap a picture was built into
  WalkObserver* observer = nullptr;  // optional, not owned: told about every walk under these rules
  // Optional, not owned: which entries of archives are taken; null: all.
  const EntrySelection* selection = nullptr;
  // Optional, not owned: what the inspect step hands entries to.
  EntryInspector* inspector = nullptr;
  // Optional, not owned: the workers that tell what entries are for the
  // identify step or the inspector, ahead of the walk (recognition_ahead.h);
  // null: the walk tells each itself.
  EntryRecognisers* recognisers = nullptr;
};

// The conversion's rules: nested archive, picture, raw entry; a picture's
// bitmap goes to the raw entry output (which hands it to the image output).
const WalkRules& conversionRules();
// The rules a context walks by: its own, or the conversion's.
const WalkRules& walkRules(const WalkContext& context);

// Walks every entry of `source`, offering each to `steps`. True when the walk
// ended (all entries done, or abort requested), false when it broke off
// because a stack could not be restored (an error is then recorded). Failures
// of single entries are logged and cleared; a walk that ends leaves no error.
// `refused` (optional) counts the entries that failed for a reason in their
// data. `counted`: whether the source's entries count in the sink's entry
// counters; the one entry of a picture is not counted, since the archive
// entry that holds it is (and a picture given directly is one file).
bool walkEntries(EntrySource& source, ContentSteps steps, const WalkTexts& texts,
                 const WalkContext& context, uint32_t* refused = nullptr, bool counted = true);

}  // namespace miroha
