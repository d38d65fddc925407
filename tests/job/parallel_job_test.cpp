// Pause and abort during a parallel conversion, through the job's own sink:
// they keep the meaning they have in a serial one.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "job/job.h"
#include "support/bytes.h"
#include "support/numbered_name.h"
#include "support/pak_builder.h"
#include "support/temp_dir.h"

namespace miroha {
namespace {

using testing::Bytes;
using testing::numberedName;
using testing::TempDir;

constexpr int kEntries = 60;
constexpr uint32_t kWorkers = 4;

Bytes entryBytes(int i) {
  return testing::bytesOf("entry " + std::to_string(i) + std::string(300, 'x'));
}

// A listener the job and its workers may ask from several threads: the pause
// and abort questions are answered under a lock, as the dialog's events do.
class SharedSink : public ProgressSink {
 public:
  bool isCancelled() override { return cancelled.load() != 0; }
  void entryProgress(uint32_t written, uint32_t done, uint32_t total) override {
    progress(written, done, total);
  }
  void finished() override { finish(); }

  void setPaused(bool value) {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = value;
    changed_.notify_all();
  }
  void waitForFinish() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return finished_; });
  }
  uint32_t written() {
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
  }
  uint32_t done() {
    std::lock_guard<std::mutex> lock(mutex_);
    return done_;
  }
  uint32_t total() {
    std::lock_guard<std::mutex> lock(mutex_);
    return total_;
  }
  bool isFinished() {
    std::lock_guard<std::mutex> lock(mutex_);
    return finished_;
  }

  std::atomic<int32_t> cancelled{0};
  // Pause, or abort, once this many files are written (0: never); set before
  // the job starts.
  uint32_t pauseAt = 0;
  uint32_t cancelAt = 0;

 private:
  void waitWhilePaused() override {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !paused_; });
  }
  void progress(uint32_t written, uint32_t done, uint32_t total) {
    std::lock_guard<std::mutex> lock(mutex_);
    written_ = written;
    done_ = done;
    total_ = total;
    if (pauseAt != 0 && written >= pauseAt) {
      paused_ = true;
      pauseAt = 0;
    }
    if (cancelAt != 0 && written >= cancelAt) cancelled = 1;
  }
  void finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool paused_ = false;
  bool finished_ = false;
  uint32_t written_ = 0, done_ = 0, total_ = 0;
};

class ParallelJob : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<testing::PakEntrySpec> entries;
    for (int i = 0; i < kEntries; ++i)
      entries.push_back({numberedName("e", i, ".txt"), entryBytes(i)});
    testing::writeFile(dir.native("data.pak"), testing::buildPak(entries));
  }

  // Starts the job on its own thread, as the dialog does, pausing or
  // aborting once so many files are written.
  std::thread start(SharedSink** sink, uint32_t pauseAt, uint32_t cancelAt) {
    JobRequestPtr request = prepareJobRequest(dir.internal("out").c_str());
    const std::string path = dir.internal("data.pak");
    const char* paths[] = {path.c_str()};
    EXPECT_TRUE(fileListFromPaths(&request->files, paths, 1));
    request->workers = kWorkers;
    shared = std::make_unique<SharedSink>();
    request->sink = shared.get();
    shared->pauseAt = pauseAt;
    shared->cancelAt = cancelAt;
    *sink = shared.get();
    return std::thread(runConversionJob, std::move(request));
  }

  std::vector<std::string> outputs() { return testing::listFiles(dir.native("out")); }

  // Every file written holds its entry's bytes, whole.
  void expectCompleteFiles() {
    for (const std::string& file : outputs()) {
      const size_t digits = file.find_first_of("0123456789");
      ASSERT_NE(digits, std::string::npos) << file;
      EXPECT_EQ(testing::readFile(dir.native("out/" + file)),
                entryBytes(std::stoi(file.substr(digits))))
          << file;
    }
  }

  TempDir dir;
  std::unique_ptr<SharedSink> shared;
};

void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

TEST_F(ParallelJob, APauseHoldsTheWalkAndTheWorkersUntilItEnds) {
  SharedSink* sink = nullptr;
  std::thread job = start(&sink, 10, 0);
  // Held: nothing more is written while the pause lasts.
  for (int i = 0; i < 200 && sink->written() < 10; ++i) settle();
  ASSERT_GE(sink->written(), 10u);
  settle();
  const size_t held = outputs().size();
  settle();
  EXPECT_EQ(outputs().size(), held);
  EXPECT_FALSE(sink->isFinished());
  EXPECT_LT(held, static_cast<size_t>(kEntries));
  sink->setPaused(false);
  sink->waitForFinish();
  job.join();
  EXPECT_EQ(outputs().size(), static_cast<size_t>(kEntries));
  EXPECT_EQ(sink->done(), sink->total());
  expectCompleteFiles();
}

TEST_F(ParallelJob, AnAbortStopsHandingOutWorkAndLeavesOnlyWholeFiles) {
  SharedSink* sink = nullptr;
  std::thread job = start(&sink, 0, 10);
  sink->waitForFinish();
  job.join();
  // Every entry counts as done, as after an abort of a serial conversion;
  // what was written is whole, and no more than was under way.
  EXPECT_EQ(sink->done(), sink->total());
  EXPECT_EQ(sink->total(), static_cast<uint32_t>(kEntries));
  EXPECT_GE(outputs().size(), 10u);
  EXPECT_LE(outputs().size(), 10u + 2 * kWorkers * 2);
  EXPECT_EQ(sink->written(), outputs().size());
  expectCompleteFiles();
}

}  // namespace
}  // namespace miroha
