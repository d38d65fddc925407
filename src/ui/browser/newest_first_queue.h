// Work asked for by the views, served newest first: the rows a user looks at
// now come before those scrolled past. Safe to use from any thread.
#pragma once

#include <deque>
#include <mutex>
#include <optional>

namespace miroha::ui::browser {

template <typename T>
class NewestFirstQueue {
 public:
  void push(T item) {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_front(std::move(item));
  }
  // The newest item, or none when the queue is empty.
  std::optional<T> pop() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    return item;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.clear();
  }

 private:
  std::mutex mutex_;
  std::deque<T> items_;
};

}  // namespace miroha::ui::browser
