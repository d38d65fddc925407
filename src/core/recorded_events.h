// Listener events recorded where an entry was worked on (a worker thread, or the
// walk while earlier entries are still being worked on) and delivered later,
// in order, to the job's sink, so that a parallel conversion reports exactly
// what a serial one would, in the same order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/reporting.h"

namespace miroha {

class RecordedEvents {
 public:
  // A copy of the record and of every text it points to.
  void log(const LogRecord& record);
  // A note (see ProgressSink::note), copied as a log record is.
  void note(const LogRecord& record);
  void showDestination(const char* text);
  void addTotalEntries(uint32_t n);
  void addDoneEntries(uint32_t n);
  // The entry bytes counted with the entry counts (see ProgressSink).
  void addEntryBytes(uint64_t total, uint64_t done);
  void addWritten(uint32_t n);
  // Something to do at delivery, on the delivering thread, with the job's
  // sink (publishing an output file, for instance).
  void action(std::function<void(ProgressSink* sink)> action);
  // An argument chosen where the work ran (the name an output file would
  // get) that is to be chosen again at delivery, in walk order: the log
  // lines recorded after this whose argument is `recorded` get what
  // `choose` gives then, and their text with it.
  void chooseArgumentLater(std::string recorded, std::function<std::string()> choose);

  // Replays everything recorded, in order, on the listener `sink`, and
  // forgets it.
  void deliver(ProgressSink* sink);
  bool empty() const { return events_.empty(); }

 private:
  enum class Kind {
    log,
    note,
    showDestination,
    totalEntries,
    doneEntries,
    entryBytes,
    written,
    action,
    argument
  };
  struct Event {
    Kind kind = Kind::log;
    std::string text;
    std::string name;
    std::string argument;
    std::string purposeArgument;
    LogRecord log{};  // its texts point into the strings above at delivery
    bool hasMessage = false;
    bool hasName = false;
    bool hasArgument = false;
    bool hasPurposeArgument = false;
    uint32_t count = 0;
    uint64_t totalBytes = 0, doneBytes = 0;
    std::function<void(ProgressSink*)> action;
    std::function<std::string()> choose;
  };
  static Event eventOf(Kind kind);
  std::vector<Event> events_;
  // Arguments chosen again at delivery: as recorded, as chosen. Kept until
  // the log lines after them are delivered, which may be a later delivery.
  std::vector<std::pair<std::string, std::string>> chosen_;
};

// Where a writer records its events: the segment an entry's work goes into.
class EventTarget {
 public:
  virtual ~EventTarget() = default;
  virtual RecordedEvents& currentEvents() = 0;
  // Told after each event recorded into currentEvents(), on the thread that
  // recorded it; a target whose events are due may deliver them at once.
  virtual void recorded() {}
  // Asked before each event, on the thread that reports it: a sink the event
  // may go to at once instead of being recorded (when nothing recorded
  // before it is still undelivered), or null to record it.
  virtual ProgressSink* passThrough() { return nullptr; }
};

// A listener whose events are recorded into `target`'s current events (or
// passed through where the target lets them). Its questions, isCancelled
// and waitWhilePaused, go to `live` as they are asked (they must be safe to
// ask from any thread).
class EventRecorder : public ProgressSink {
 public:
  EventRecorder(EventTarget* target, ProgressSink* live) : target_(target), live_(live) {}

  bool isCancelled() override;
  void waitWhilePaused() override;
  void showDestination(const char* path) override;
  void entryProgress(uint32_t written, uint32_t done, uint32_t total) override;
  void log(const LogRecord& record) override;
  void note(const LogRecord& record) override;

 private:
  EventTarget* target_;
  ProgressSink* live_;
  // The counters last reported, from which each progress call's change is
  // read.
  uint32_t written_ = 0;
  uint32_t done_ = 0;
  uint32_t total_ = 0;
  uint64_t totalBytes_ = 0;
  uint64_t doneBytes_ = 0;
};

}  // namespace miroha
