// A set of at most a given number of worker threads that run submitted tasks
// in the order they were submitted, each on whichever worker is free. A
// worker is started only when a task is submitted that no idle worker will
// take, so a pool that gets no work starts no thread and one that gets little
// work starts no more than it needs. Idle workers sleep on a condition
// variable; nothing waits busily.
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
  // Up to `workers` threads (at least one), none started yet.
  explicit TaskPool(uint32_t workers);
  // Runs what is still queued, then joins the workers.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues `task`; may be called from any thread, a worker's too. Throws
  // std::system_error, with nothing queued, when no worker runs and none can
  // be started.
  void submit(std::function<void()> task);
  // The most threads the pool runs.
  uint32_t workers() const { return maxWorkers_; }
  // The threads started so far.
  uint32_t started();

 private:
  void run();

  const uint32_t maxWorkers_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  uint32_t idle_ = 0;  // workers waiting for a task
  bool stopping_ = false;
  std::vector<std::thread> threads_;  // capacity maxWorkers_: never moves
};

// The number of processors this process may run on (at least 1).
uint32_t onlineProcessors();

}  // namespace miroha
