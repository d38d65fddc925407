/*
 * Turns each callback into a text in one shared event list, with log lines and destinations also
 * kept apart. Where a test has set a hook, it runs after the recording, so it already finds its
 * own event in the list.
 */
#include "support/recording_sink.h"

#include "platform/encoding.h"

namespace miroha::testing {

std::vector<std::string> RecordingSink::logTexts() const {
  std::vector<std::string> texts;
  for (const LogLine& line : logs_) {
    std::string text = platform::toNative(line.message.c_str());
    // A null name gives "message", an empty one "message()".
    if (line.hasName) {
      text += '(';
      text += platform::toNative(line.name.c_str());
      text += ')';
    }
    texts.push_back(text);
  }
  return texts;
}

bool RecordingSink::isCancelled() {
  events_.push_back("isCancelled");
  // Calling an empty std::function would throw, hence the test before each hook.
  return cancelWhen && cancelWhen();
}

void RecordingSink::showSource(const char* text) {
  events_.push_back("showSource:" + std::string(text != nullptr ? text : "(null)"));
}

void RecordingSink::showDestination(const char* text) {
  events_.push_back("showDestination:" + std::string(text != nullptr ? text : "(null)"));
  // A null text shows up among the events and reaches the hook, but adds no destination.
  if (text != nullptr) destinations_.push_back(text);
  if (onShowDestination) onShowDestination(text);
}

void RecordingSink::fileProgress(uint32_t done, uint32_t total) {
  events_.push_back("fileProgress:" + std::to_string(done) + "/" + std::to_string(total));
}

void RecordingSink::entryProgress(uint32_t written, uint32_t done, uint32_t total) {
  events_.push_back("entryProgress:" + std::to_string(written) + "," + std::to_string(done) + "/" +
                    std::to_string(total));
}

void RecordingSink::log(const LogRecord& record) {
  const char* message = record.text;
  const char* name = record.name;
  logs_.push_back(
      LogLine{message != nullptr ? message : "", name != nullptr, name != nullptr ? name : ""});
  // The event carries no text: the nth "log" event belongs to the nth entry of logs_.
  events_.push_back("log");
  if (onLog) onLog(record);
}

void RecordingSink::waitWhilePaused() {
  events_.push_back("waitWhilePaused");
  if (onWaitWhilePaused) onWaitWhilePaused();
}

void RecordingSink::finished() {
  events_.push_back("finished");
  ++finished_;
}

}  // namespace miroha::testing
