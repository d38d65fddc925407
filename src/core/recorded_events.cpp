/*
 * Turns listener calls into events that own copies of their texts, and replays them later on the
 * real sink through the free functions of core/reporting.h. EventRecorder is the entrance: for
 * each report it asks its target for a direct sink and, given none, appends to the target's
 * current segment and then tells the target. Counts travel as differences, because the receiving
 * sink keeps its own totals. Delivery runs front to back, with stored actions and argument choices
 * taking effect at their places among the lines; a choice not yet used stays for a later delivery.
 */
#include "core/recorded_events.h"

#include <algorithm>
#include <new>

#include "core/reporting.h"

namespace miroha {


RecordedEvents::Event RecordedEvents::eventOf(Kind kind) {
  Event event;
  event.kind = kind;
  return event;
}

void RecordedEvents::log(const LogRecord& record) {
  Event event = eventOf(Kind::log);
  // The returned flag keeps null apart from an empty text, which the copied string alone could not
  // show: both would come back as "".
  const auto keep = [](const char* text, std::string* into) {
    if (text != nullptr) *into = text;
    return text != nullptr;
  };
  // The pointers copied here still lead to the caller's texts and must not be followed later. They
  // cannot point at the copies yet either: when the vector grows, its events move, and the
  // characters of a short string move with them.
  event.log = record;
  event.hasMessage = keep(record.text, &event.text);
  event.hasName = keep(record.name, &event.name);
  event.hasArgument = keep(record.argument, &event.argument);
  event.hasPurposeArgument = keep(record.purposeArgument, &event.purposeArgument);
  events_.push_back(std::move(event));
}

void RecordedEvents::note(const LogRecord& record) {
  log(record);
  // Relies on log() having appended exactly one event, now the last.
  events_.back().kind = Kind::note;
}

void RecordedEvents::showDestination(const char* text) {
  if (text == nullptr) return;
  Event event = eventOf(Kind::showDestination);
  event.text = text;
  events_.push_back(std::move(event));
}

void RecordedEvents::addTotalEntries(uint32_t n) {
  Event event = eventOf(Kind::totalEntries);
  event.count = n;
  events_.push_back(std::move(event));
}

void RecordedEvents::addDoneEntries(uint32_t n) {
  Event event = eventOf(Kind::doneEntries);
  event.count = n;
  events_.push_back(std::move(event));
}

void RecordedEvents::addEntryBytes(uint64_t total, uint64_t done) {
  Event event = eventOf(Kind::entryBytes);
  event.totalBytes = total;
  event.doneBytes = done;
  events_.push_back(std::move(event));
}

void RecordedEvents::addWritten(uint32_t n) {
  Event event = eventOf(Kind::written);
  event.count = n;
  events_.push_back(std::move(event));
}

void RecordedEvents::action(std::function<void(ProgressSink*)> action) {
  Event event = eventOf(Kind::action);
  event.action = std::move(action);
  events_.push_back(std::move(event));
}

void RecordedEvents::chooseArgumentLater(std::string recorded,
                                         std::function<std::string()> choose) {
  Event event = eventOf(Kind::argument);
  event.argument = std::move(recorded);
  event.choose = std::move(choose);
  events_.push_back(std::move(event));
}

void RecordedEvents::deliver(ProgressSink* sink) {
  // A recorded record with its texts pointing into the event's copies.
  const auto restored = [](const Event& event) {
    // The pointers set below lead into the event passed in, so the record must not outlive it.
    LogRecord record = event.log;
    record.text = event.hasMessage ? event.text.c_str() : nullptr;
    record.name = event.hasName ? event.name.c_str() : nullptr;
    record.argument = event.hasArgument ? event.argument.c_str() : nullptr;
    record.purposeArgument = event.hasPurposeArgument ? event.purposeArgument.c_str() : nullptr;
    return record;
  };
  // An action may record further events (a publication that fails logs
  // its line): they are delivered in their turn.
  for (size_t i = 0; i < events_.size(); ++i) {
    // Moved out of the vector first: an action that records more events can make the vector
    // reallocate, which would leave a reference into it dangling. The loop reads size() anew each
    // round for the same reason.
    Event event = std::move(events_[i]);
    switch (event.kind) {
      case Kind::log: {
        // Only a line with an identifier can be rendered again from the table. In an allocation
        // failure the argument belongs to the purpose, so such lines keep their recorded text.
        if (event.hasArgument && event.log.message != MessageId::none &&
            event.log.purpose == MessageId::none) {
          const auto again = std::find_if(chosen_.begin(), chosen_.end(), [&](const auto& pair) {
            return pair.first == event.argument;
          });
          if (again != chosen_.end()) {
            // Copied before the pair that holds it is erased. One choice serves one line; if two
            // were recorded with the same argument, the first matching line takes the earlier one.
            const std::string argument = again->second;
            chosen_.erase(again);
            // This overload renders the text afresh with the new argument, so the recorded text,
            // which names the old one, is dropped.
            miroha::log(sink, event.log.message, event.hasName ? event.name.c_str() : nullptr,
                        argument.c_str(), event.log.reason);
            break;
          }
        }
        miroha::log(sink, restored(event));
        break;
      }
      case Kind::note:
        miroha::note(sink, restored(event));
        break;
      case Kind::showDestination:
        miroha::showDestination(sink, event.text.c_str());
        break;
      case Kind::totalEntries:
        miroha::addTotalEntries(sink, event.count);
        break;
      case Kind::doneEntries:
        miroha::addDoneEntries(sink, event.count);
        break;
      case Kind::entryBytes:
        // Adding bytes reports nothing by itself; the listener sees them with the next count
        // event.
        miroha::addTotalEntryBytes(sink, event.totalBytes);
        miroha::addDoneEntryBytes(sink, event.doneBytes);
        break;
      case Kind::written:
        miroha::addWritten(sink, event.count);
        break;
      case Kind::action:
        event.action(sink);
        break;
      case Kind::argument:
        // The choice is made at this point of the replay, so it sees the effects of actions
        // delivered before it.
        chosen_.emplace_back(event.argument, event.choose());
        break;
    }
  }
  events_.clear();
}

bool EventRecorder::isCancelled() { return miroha::isCancelled(live_) != 0; }

void EventRecorder::waitWhilePaused() { miroha::waitWhilePaused(live_); }

// Each event goes straight to the listener where the target lets it
// (nothing is waiting before it), and is recorded otherwise: copying its
// texts for nothing would cost an entry of a few hundred bytes more than
// writing it.
void EventRecorder::showDestination(const char* path) {
  if (ProgressSink* direct = target_->passThrough()) {
    miroha::showDestination(direct, path);
    return;
  }
  target_->currentEvents().showDestination(path);
  target_->recorded();
}

void EventRecorder::log(const LogRecord& record) {
  if (ProgressSink* direct = target_->passThrough()) {
    miroha::log(direct, record);
    return;
  }
  target_->currentEvents().log(record);
  target_->recorded();
}

void EventRecorder::note(const LogRecord& record) {
  if (ProgressSink* direct = target_->passThrough()) {
    miroha::note(direct, record);
    return;
  }
  target_->currentEvents().note(record);
  target_->recorded();
}

// Each counter operation changes one counter and reports all three.
void EventRecorder::entryProgress(uint32_t written, uint32_t done, uint32_t total) {
  // The entry bytes, counted only, go before the counts that report them.
  const uint64_t totalBytes = totalEntryBytes - totalBytes_;
  // The byte totals are not parameters: they are this recorder's own inherited counters, which
  // addTotalEntryBytes and addDoneEntryBytes raise silently between reports.
  const uint64_t doneBytes = doneEntryBytes - doneBytes_;
  totalBytes_ = totalEntryBytes;
  doneBytes_ = doneEntryBytes;
  ProgressSink* direct = target_->passThrough();
  if (direct != nullptr) {
    addTotalEntryBytes(direct, totalBytes);
    addDoneEntryBytes(direct, doneBytes);
    // With a last reported total of 3 and a new one of 5, the sink is given 2. An unchanged
    // counter is skipped, since each of these calls makes the sink report.
    if (total != total_) addTotalEntries(direct, total - total_);
    if (done != done_) addDoneEntries(direct, done - done_);
    if (written != written_) addWritten(direct, written - written_);
  } else {
    RecordedEvents& events = target_->currentEvents();
    if (totalBytes != 0 || doneBytes != 0) events.addEntryBytes(totalBytes, doneBytes);
    if (total != total_) events.addTotalEntries(total - total_);
    if (done != done_) events.addDoneEntries(done - done_);
    if (written != written_) events.addWritten(written - written_);
  }
  written_ = written;
  done_ = done;
  total_ = total;
  // Told once, after the whole group of events and after the new baselines are stored, as the
  // target may deliver at once.
  if (direct == nullptr) target_->recorded();
}

}  // namespace miroha
