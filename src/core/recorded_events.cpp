#include "core/recorded_events.h"

#include <algorithm>
#include <new>

#include "core/reporting.h"

namespace miroha {
namespace {

// What a recording sink keeps: where it records, whom it asks, and the
// counters it last reported, from which each progress call's change is read.
struct Recorder {
  EventTarget* target;
  ProgressSink* live;
  const ProgressSink* own = nullptr;  // the recording sink, for its byte counters
  uint32_t written = 0;
  uint32_t done = 0;
  uint32_t total = 0;
  uint64_t totalBytes = 0;
  uint64_t doneBytes = 0;
};

Recorder* recorderOf(void* userData) { return static_cast<Recorder*>(userData); }

int32_t askCancelled(void* self) { return isCancelled(recorderOf(self)->live); }
void askPause(void* self) { waitWhilePaused(recorderOf(self)->live); }
// Each event goes straight to the sink where the target lets it (nothing is
// waiting before it), and is recorded otherwise: copying its texts for
// nothing would cost an entry of a few hundred bytes more than writing it.
void recordDestination(void* self, const char* text) {
  if (ProgressSink* direct = recorderOf(self)->target->passThrough()) {
    showDestination(direct, text);
    return;
  }
  recorderOf(self)->target->currentEvents().showDestination(text);
  recorderOf(self)->target->recorded();
}
void recordLog(void* self, const char* message, const char* name) {
  if (ProgressSink* direct = recorderOf(self)->target->passThrough()) {
    // As a recorded line is delivered.
    logRecord(direct, LogRecord{MessageId::none, nullptr, MessageId::none, nullptr, 0, message,
                                name, 0});
    return;
  }
  recorderOf(self)->target->currentEvents().log(message, name, 0);
  recorderOf(self)->target->recorded();
}
void recordLogRecord(void* self, const LogRecord& record) {
  if (ProgressSink* direct = recorderOf(self)->target->passThrough()) {
    logRecord(direct, record);
    return;
  }
  recorderOf(self)->target->currentEvents().log(record);
  recorderOf(self)->target->recorded();
}
void recordNote(void* self, const LogRecord& record) {
  if (ProgressSink* direct = recorderOf(self)->target->passThrough()) {
    note(direct, record);
    return;
  }
  recorderOf(self)->target->currentEvents().note(record);
  recorderOf(self)->target->recorded();
}
// Each counter operation changes one counter and reports all three.
void recordProgress(void* self, uint32_t written, uint32_t done, uint32_t total) {
  Recorder* recorder = recorderOf(self);
  // The entry bytes, counted only, go before the counts that report them.
  const uint64_t totalBytes = recorder->own->totalEntryBytes - recorder->totalBytes;
  const uint64_t doneBytes = recorder->own->doneEntryBytes - recorder->doneBytes;
  recorder->totalBytes = recorder->own->totalEntryBytes;
  recorder->doneBytes = recorder->own->doneEntryBytes;
  if (ProgressSink* direct = recorder->target->passThrough()) {
    addTotalEntryBytes(direct, totalBytes);
    addDoneEntryBytes(direct, doneBytes);
    if (total != recorder->total) addTotalEntries(direct, total - recorder->total);
    if (done != recorder->done) addDoneEntries(direct, done - recorder->done);
    if (written != recorder->written) addWritten(direct, written - recorder->written);
    recorder->written = written;
    recorder->done = done;
    recorder->total = total;
    return;
  }
  RecordedEvents& events = recorder->target->currentEvents();
  if (totalBytes != 0 || doneBytes != 0) events.addEntryBytes(totalBytes, doneBytes);
  if (total != recorder->total) events.addTotalEntries(total - recorder->total);
  if (done != recorder->done) events.addDoneEntries(done - recorder->done);
  if (written != recorder->written) events.addWritten(written - recorder->written);
  recorder->written = written;
  recorder->done = done;
  recorder->total = total;
  recorder->target->recorded();
}
void freeRecorder(void* self) { delete recorderOf(self); }

}  // namespace

RecordedEvents::Event RecordedEvents::eventOf(Kind kind) {
  Event event;
  event.kind = kind;
  return event;
}

void RecordedEvents::log(const char* message, const char* name, int32_t reason) {
  log(LogRecord{MessageId::none, nullptr, MessageId::none, nullptr, 0, message, name, reason});
}

void RecordedEvents::log(const LogRecord& record) {
  Event event = eventOf(Kind::log);
  const auto keep = [](const char* text, std::string* into) {
    if (text != nullptr) *into = text;
    return text != nullptr;
  };
  event.log = record;
  event.hasMessage = keep(record.text, &event.text);
  event.hasName = keep(record.name, &event.name);
  event.hasArgument = keep(record.argument, &event.argument);
  event.hasPurposeArgument = keep(record.purposeArgument, &event.purposeArgument);
  events_.push_back(std::move(event));
}

void RecordedEvents::note(const LogRecord& record) {
  log(record);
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
    Event event = std::move(events_[i]);
    switch (event.kind) {
      case Kind::log: {
        if (event.hasArgument && event.log.message != MessageId::none &&
            event.log.purpose == MessageId::none) {
          const auto again = std::find_if(chosen_.begin(), chosen_.end(), [&](const auto& pair) {
            return pair.first == event.argument;
          });
          if (again != chosen_.end()) {
            const std::string argument = again->second;
            chosen_.erase(again);
            miroha::log(sink, event.log.message, event.hasName ? event.name.c_str() : nullptr,
                        argument.c_str(), event.log.reason);
            break;
          }
        }
        miroha::logRecord(sink, restored(event));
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
        chosen_.emplace_back(event.argument, event.choose());
        break;
    }
  }
  events_.clear();
}

ProgressSink* createRecordingSink(EventTarget* target, ProgressSink* live) {
  ProgressSink* sink = createProgressSink();
  if (sink == nullptr) return nullptr;
  auto* recorder = new (std::nothrow) Recorder{target, live, sink};
  if (recorder == nullptr) {
    destroyProgressSink(sink);
    return nullptr;
  }
  bindIsCancelled(sink, askCancelled, recorder);
  bindShowDestination(sink, recordDestination, recorder);
  bindEntryProgress(sink, recordProgress, recorder);
  bindLog(sink, recordLog, recorder);
  bindLogRecord(sink, recordLogRecord, recorder);
  bindNote(sink, recordNote, recorder);
  bindWaitWhilePaused(sink, askPause, recorder);
  // The recorder goes with the sink: its finished slot frees it.
  bindFinished(sink, freeRecorder, recorder);
  return sink;
}

void destroyRecordingSink(ProgressSink* sink) {
  finished(sink);
  destroyProgressSink(sink);
}

}  // namespace miroha
