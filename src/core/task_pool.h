// A fixed set of worker threads that run submitted tasks in the order they
// were submitted, each on whichever worker is free. Idle workers sleep on a
// condition variable; nothing waits busily.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace miroha {

class TaskPool {
 public:
  // Starts `workers` threads (at least one).
  explicit TaskPool(uint32_t workers);
  // Runs what is still queued, then joins the workers.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void submit(std::function<void()> task);
  uint32_t workers() const { return static_cast<uint32_t>(threads_.size()); }

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The number of processors this process may run on (at least 1).
uint32_t onlineProcessors();

}  // namespace miroha
