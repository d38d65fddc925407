#include "support/recording_sink.h"

#include "platform/encoding.h"

namespace miroha::testing {
namespace {
RecordingSink* self(void* userData) { return static_cast<RecordingSink*>(userData); }
}  // namespace

RecordingSink::RecordingSink() : sink_(createProgressSink()) {
  bindIsCancelled(sink_, isCancelled, this);
  bindShowSource(sink_, showSource, this);
  bindShowDestination(sink_, showDestination, this);
  bindFileProgress(sink_, fileProgress, this);
  bindEntryProgress(sink_, entryProgress, this);
  bindLog(sink_, log, this);
  bindWaitWhilePaused(sink_, waitWhilePaused, this);
  bindFinished(sink_, finished, this);
}

RecordingSink::~RecordingSink() {
  if (owned_) destroyProgressSink(sink_);
}

ProgressSink* RecordingSink::releaseSink() {
  owned_ = false;
  return sink_;
}

std::vector<std::string> RecordingSink::logTexts() const {
  std::vector<std::string> texts;
  for (const LogLine& line : logs_) {
    std::string text = platform::toNative(line.message.c_str());
    if (line.hasName) {
      text += '(';
      text += platform::toNative(line.name.c_str());
      text += ')';
    }
    texts.push_back(text);
  }
  return texts;
}

int32_t RecordingSink::isCancelled(void* s) {
  self(s)->events_.push_back("isCancelled");
  return self(s)->cancelWhen && self(s)->cancelWhen() ? 1 : 0;
}


void RecordingSink::showSource(void* s, const char* text) {
  self(s)->events_.push_back("showSource:" + std::string(text != nullptr ? text : "(null)"));
}

void RecordingSink::showDestination(void* s, const char* text) {
  self(s)->events_.push_back("showDestination:" + std::string(text != nullptr ? text : "(null)"));
  if (text != nullptr) self(s)->destinations_.push_back(text);
}

void RecordingSink::fileProgress(void* s, uint32_t done, uint32_t total) {
  self(s)->events_.push_back("fileProgress:" + std::to_string(done) + "/" + std::to_string(total));
}

void RecordingSink::entryProgress(void* s, uint32_t written, uint32_t done, uint32_t total) {
  self(s)->events_.push_back("entryProgress:" + std::to_string(written) + "," +
                             std::to_string(done) + "/" + std::to_string(total));
}

void RecordingSink::log(void* s, const char* message, const char* name) {
  self(s)->logs_.push_back(
      LogLine{message != nullptr ? message : "", name != nullptr, name != nullptr ? name : ""});
  self(s)->events_.push_back("log");
}

void RecordingSink::waitWhilePaused(void* s) {
  self(s)->events_.push_back("waitWhilePaused");
  if (self(s)->onWaitWhilePaused) self(s)->onWaitWhilePaused();
}

void RecordingSink::finished(void* s) {
  self(s)->events_.push_back("finished");
  ++self(s)->finished_;
}

}  // namespace miroha::testing
