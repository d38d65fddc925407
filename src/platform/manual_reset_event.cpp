#include "platform/manual_reset_event.h"

// <condition_variable> brings the durations; the full <chrono> header cannot be
// compiled with the CP932 execution character set.

namespace miroha::platform {

void ManualResetEvent::set() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
  }
  changed_.notify_all();
}

void ManualResetEvent::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  set_ = false;
}

bool ManualResetEvent::wait(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return set_; });
}

bool ManualResetEvent::isSet() {
  std::lock_guard<std::mutex> lock(mutex_);
  return set_;
}

}  // namespace miroha::platform
