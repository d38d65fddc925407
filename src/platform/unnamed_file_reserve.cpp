/*
 * Opens unnamed files in batches on a background thread and hands them out under one mutex, which
 * is released around openat and close. take() counts its misses, starts the thread and wakes it
 * when the stock runs low, and fill() restocks ready_. A change of directory raises generation_,
 * which tells fill() that a batch opened meanwhile is out of date. The destructor joins the thread
 * before it closes what is left.
 */
#include "platform/unnamed_file_reserve.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace miroha::platform {

UnnamedFileReserve::~UnnamedFileReserve() {
  std::vector<int> toClose;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    // This also raises generation_, so a batch still being opened is closed by the thread itself
    // before it sees stopping_ and returns.
    retarget(kInvalidFile, &toClose);
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  toClose.insert(toClose.end(), toClose_.begin(), toClose_.end());
  // The thread is gone: nothing it held is in use any more.
  if (staleDirectory_ >= 0) toClose.push_back(staleDirectory_);
  for (const int file : toClose) ::close(file);
}

// Descriptors are only collected here, for the caller to close after it releases the lock.
void UnnamedFileReserve::retarget(int directory, std::vector<int>* toClose) {
  toClose->insert(toClose->end(), ready_.begin(), ready_.end());
  ready_.clear();
  if (directory_ >= 0) {
    if (busy_) {
      // The thread is making files in it: it closes it when done.
      if (staleDirectory_ >= 0) toClose->push_back(staleDirectory_);
      staleDirectory_ = directory_;
    } else {
      toClose->push_back(directory_);
    }
  }
  directory_ = kInvalidFile;
  key_ = directory;
  ++generation_;
  streak_ = 0;
  failed_ = false;
}

bool UnnamedFileReserve::take(int directory, TemporaryFile* file) {
  if (directory < 0 || !unnamedTemporaryFilesAllowed()) return false;
  std::vector<int> toClose;
  bool taken = false;
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (directory != key_) retarget(directory, &toClose);
    if (!ready_.empty()) {
      file->file = ready_.back();
      ready_.pop_back();
      file->directory = directory;
      file->hiddenName.clear();
      file->hiddenSlot = -1;
      taken = true;
      // From a full 32, the sixteenth take leaves 16 and wakes the thread, which refills in one
      // batch instead of after single takes.
      wake = ready_.size() <= kReady / 2 && !failed_;
    } else if (!failed_ && ++streak_ >= kStartAfter) {
      // The thread works on a duplicate, so the caller may close its own descriptor while files
      // are being made.
      if (directory_ < 0) directory_ = ::fcntl(directory, F_DUPFD_CLOEXEC, 0);
      if (directory_ < 0) {
        failed_ = true;
      } else {
        wake = true;
        if (!thread_.joinable()) {
          try {
            thread_ = std::thread([this] { fill(); });
          } catch (...) {
            failed_ = true;
            wake = false;
          }
        }
      }
    }
  }
  if (wake) wake_.notify_one();
  for (const int stale : toClose) ::close(stale);
  return taken;
}

void UnnamedFileReserve::forget(int directory) {
  if (directory < 0) return;
  std::vector<int> toClose;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (directory != key_) return;
    retarget(kInvalidFile, &toClose);
  }
  for (const int file : toClose) ::close(file);
}

void UnnamedFileReserve::close(int file) {
  if (file < 0) return;
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (thread_.joinable() && !stopping_) {
      toClose_.push_back(file);
      // Equality gives one wake per batch: the sixteenth file wakes the thread, the seventeenth
      // does not. A thread busy elsewhere finds the batch when it next tests its condition.
      wake = toClose_.size() == kCloseTogether;
      file = kInvalidFile;
    }
  }
  if (file >= 0) ::close(file);
  if (wake) wake_.notify_one();
}

void UnnamedFileReserve::fill() {
  std::unique_lock<std::mutex> lock(mutex_);
  std::vector<int> made;
  std::vector<int> closing;
  for (;;) {
    wake_.wait(lock, [this] {
      return stopping_ || toClose_.size() >= kCloseTogether ||
             (directory_ >= 0 && !failed_ && ready_.size() < kReady);
    });
    if (stopping_) return;
    if (toClose_.size() >= kCloseTogether) {
      closing.swap(toClose_);
      lock.unlock();
      for (const int file : closing) ::close(file);
      closing.clear();
      lock.lock();
      continue;
    }
    const int directory = directory_;
    const unsigned generation = generation_;
    // While the lock is released takes can only shrink ready_, so 20 ready plus 12 made stays
    // within 32.
    const size_t wanted = kReady - ready_.size();
    busy_ = true;
    lock.unlock();
    bool failed = false;
    made.clear();
    while (made.size() < wanted) {
      const int file = ::openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
      if (file < 0) {
        failed = true;
        break;
      }
      made.push_back(file);
    }
    lock.lock();
    busy_ = false;
    int stale = kInvalidFile;
    std::swap(stale, staleDirectory_);
    // An unchanged generation means the batch still belongs to key_; otherwise its files lie in a
    // directory no longer followed and are closed below.
    if (generation == generation_) {
      ready_.insert(ready_.end(), made.begin(), made.end());
      made.clear();
      // Files opened before the failure are still handed out; only further filling stops, until
      // retarget() clears the flag.
      if (failed) failed_ = true;
    }
    if (stale >= 0 || !made.empty()) {
      lock.unlock();
      for (const int file : made) ::close(file);
      if (stale >= 0) ::close(stale);
      lock.lock();
    }
  }
}

}  // namespace miroha::platform
