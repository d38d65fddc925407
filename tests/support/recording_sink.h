// A listener for tests: records every event in order and answers the abort
// question as the test configures.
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

class RecordingSink : public ProgressSink {
 public:
  // This recorder as the listener of a walk or a job (which does not own it).
  ProgressSink* sink() { return this; }

  // Every event in order, as "name" or "name:arguments".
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
  // Called by showDestination and log after they are recorded.
  std::function<void(const char* path)> onShowDestination;
  std::function<void(const LogRecord& record)> onLog;

  bool isCancelled() override;
  void waitWhilePaused() override;
  void showSource(const char* path) override;
  void showDestination(const char* path) override;
  void fileProgress(uint32_t done, uint32_t total) override;
  void entryProgress(uint32_t written, uint32_t done, uint32_t total) override;
  // Records the rendered text and the name.
  void log(const LogRecord& record) override;
  void finished() override;

 private:
  std::vector<std::string> events_;
  std::vector<LogLine> logs_;
  std::vector<std::string> destinations_;
  int finished_ = 0;
};

}  // namespace miroha::testing
