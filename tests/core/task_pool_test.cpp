#include "core/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace miroha {
namespace {

// A gate the tasks wait at until the test opens it, counting who arrived.
class Gate {
 public:
  void arriveAndWait() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  // Whether `count` tasks are waiting at once, within a few seconds.
  bool waitForArrivals(uint32_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return arrived_ >= count; });
  }
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  uint32_t arrived_ = 0;
  bool open_ = false;
};

TEST(TaskPool, StartsNoWorkerUntilThereIsWork) {
  TaskPool pool(8);
  EXPECT_EQ(pool.workers(), 8u);
  EXPECT_EQ(pool.started(), 0u);
  TaskPool none(0);
  EXPECT_EQ(none.workers(), 1u);
}

TEST(TaskPool, ASequenceOfShortTasksKeepsToTheWorkersItNeeds) {
  TaskPool pool(8);
  for (int i = 0; i < 10; ++i) {
    std::atomic<bool> done{false};
    pool.submit([&] { done = true; });
    while (!done) std::this_thread::yield();
    // Give the worker time to go back to waiting, so the next task finds it idle.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(pool.started(), 1u);
}

TEST(TaskPool, TasksThatWaitForEachOtherGetAWorkerEachUpToTheBound) {
  // Each row: the bound, the tasks that must all run at once (every one of
  // them waits for the others, so fewer workers than that would hang).
  struct Case {
    uint32_t workers;
    uint32_t together;
  } cases[] = {{1, 1}, {4, 2}, {4, 4}, {15, 15}};
  for (const Case& c : cases) {
    TaskPool pool(c.workers);
    Gate gate;
    for (uint32_t i = 0; i < c.together; ++i) pool.submit([&] { gate.arriveAndWait(); });
    EXPECT_TRUE(gate.waitForArrivals(c.together)) << c.workers << " workers";
    EXPECT_EQ(pool.started(), c.together) << c.workers << " workers";
    gate.open();
  }
}

TEST(TaskPool, ManySubmittersRunEveryTaskOnceAndStartNoMoreThanTheBound) {
  std::atomic<uint32_t> runs{0};
  std::atomic<uint32_t> submitted{0};  // by the submitting threads
  uint32_t started = 0;
  {
    TaskPool pool(6);
    Gate gate;
    // Six tasks hold every worker while others keep submitting from several
    // threads, and from inside tasks too.
    for (int i = 0; i < 6; ++i) pool.submit([&] { gate.arriveAndWait(); runs++; });
    ASSERT_TRUE(gate.waitForArrivals(6));
    std::vector<std::thread> submitters;
    for (int t = 0; t < 4; ++t) {
      submitters.emplace_back([&] {
        for (int i = 0; i < 250; ++i)
          pool.submit([&] {
            runs++;
            if (++submitted % 50 == 0) pool.submit([&] { runs++; });
          });
      });
    }
    for (std::thread& s : submitters) s.join();
    gate.open();
    started = pool.started();
  }  // the destructor runs what is queued, and what those tasks submit
  EXPECT_EQ(started, 6u);
  EXPECT_EQ(runs.load(), 6u + 1000u + 1000u / 50u);
}

}  // namespace
}  // namespace miroha
