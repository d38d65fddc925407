// A ProgressSink for tests: records every callback in order and answers the
// settings and abort questions as the test configures.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/reporting.h"

namespace miroha::testing {

struct LogLine {
  std::string message;  // CP932, as the core passed it
  bool hasName;
  std::string name;
  bool operator==(const LogLine&) const = default;
};

class RecordingSink {
 public:
  RecordingSink();
  ~RecordingSink();
  RecordingSink(const RecordingSink&) = delete;
  RecordingSink& operator=(const RecordingSink&) = delete;

  // The sink bound to this recorder (owned by it).
  ProgressSink* sink() { return sink_; }
  // Hands the sink over (for a JobRequest, whose job destroys it).
  ProgressSink* releaseSink();

  // Every callback in order, as "name" or "name:arguments".
  const std::vector<std::string>& events() const { return events_; }
  const std::vector<LogLine>& logs() const { return logs_; }
  // The log lines as "message(name)" texts, converted to UTF-8.
  std::vector<std::string> logTexts() const;
  int finishedCount() const { return finished_; }
  const std::vector<std::string>& destinations() const { return destinations_; }

  // Asked by isCancelled; answers 0 when empty.
  std::function<bool()> cancelWhen;
  // Called by waitWhilePaused.
  std::function<void()> onWaitWhilePaused;

 private:
  static int32_t isCancelled(void* self);
  static void showSource(void* self, const char* text);
  static void showDestination(void* self, const char* text);
  static void fileProgress(void* self, uint32_t done, uint32_t total);
  static void entryProgress(void* self, uint32_t written, uint32_t done, uint32_t total);
  static void log(void* self, const char* message, const char* name);
  static void waitWhilePaused(void* self);
  static void finished(void* self);

  ProgressSink* sink_;
  bool owned_ = true;
  std::vector<std::string> events_;
  std::vector<LogLine> logs_;
  std::vector<std::string> destinations_;
  int finished_ = 0;
};

}  // namespace miroha::testing
