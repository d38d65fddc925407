// A manual-reset event: stays set until reset; waiters wake while it is set.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace miroha::platform {

class ManualResetEvent {
 public:
  explicit ManualResetEvent(bool initiallySet = false) : set_(initiallySet) {}
  ManualResetEvent(const ManualResetEvent&) = delete;
  ManualResetEvent& operator=(const ManualResetEvent&) = delete;

  void set();
  void reset();
  // True when the event is set within `timeoutMs` milliseconds (0 polls);
  // false when the wait timed out.
  bool wait(uint32_t timeoutMs);
  bool isSet();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_;
};

}  // namespace miroha::platform
