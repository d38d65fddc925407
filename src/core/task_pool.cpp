#include "core/task_pool.h"

#include <sched.h>
#include <unistd.h>

namespace miroha {

TaskPool::TaskPool(uint32_t workers) : maxWorkers_(workers == 0 ? 1 : workers) {
  threads_.reserve(maxWorkers_);
}

TaskPool::~TaskPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  // A task still running may submit more and so start another worker; the
  // vector never reallocates, so each thread stays where it is while joined.
  for (size_t i = 0;; ++i) {
    std::thread* thread;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (i >= threads_.size()) break;
      thread = &threads_[i];
    }
    thread->join();
  }
}

void TaskPool::submit(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(task));
    // Each idle worker takes one queued task once woken; a task beyond those
    // gets a worker of its own while there is room for one.
    if (queue_.size() > idle_ && threads_.size() < maxWorkers_) {
      try {
        threads_.emplace_back([this] { run(); });
      } catch (...) {
        if (threads_.empty()) {
          queue_.pop_back();
          throw;
        }
        // The workers already running take the task in their turn.
      }
    }
  }
  ready_.notify_one();
}

uint32_t TaskPool::started() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<uint32_t>(threads_.size());
}

void TaskPool::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ++idle_;
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (queue_.empty()) return;  // stopping, and nothing left to do
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

uint32_t onlineProcessors() {
  // The processors this process is allowed on, which a container or taskset
  // may limit below what the machine has.
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<uint32_t>(count);
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<uint32_t>(online) : 1;
}

}  // namespace miroha
