// Unnamed files opened ahead of need, by a thread of their own.
//
// Making an unnamed (O_TMPFILE) file is the dearest of the calls that write
// a small file, and its order does not matter: only the naming of a file
// (publishTemporaryFile) must come in the walk's order. A reserve keeps a
// few unnamed files open in the directory most files go to, made by its
// thread while the caller writes and names the ones before, so that a run
// of many small files in one directory costs the walk's thread only their
// writing and naming; the same thread closes them once named. Nothing of it is ever visible: a file
// of the reserve has no name until its taker publishes it, and the ones left over vanish when the
// reserve closes them.
//
// The reserve follows one directory at a time, named by the caller's
// descriptor of it; the thread starts only after a run of files in the same
// directory (a few files are not worth one), and a take for another
// directory drops what was made for the previous one. A file the reserve
// cannot make (a file system without unnamed files, no descriptors left)
// ends the filling for that directory: the caller makes its files itself,
// and sees the reason then.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/file_system.h"

namespace miroha::platform {

class UnnamedFileReserve {
 public:
  UnnamedFileReserve() = default;
  // Stops the thread and closes the files that were not taken.
  ~UnnamedFileReserve();
  UnnamedFileReserve(const UnnamedFileReserve&) = delete;
  UnnamedFileReserve& operator=(const UnnamedFileReserve&) = delete;

  // An unnamed file for writing, made ahead in `directory`, into `file` (as
  // createTemporaryFile makes one); false when none is ready, and the caller
  // makes it itself. The descriptor names the directory until forget() is
  // called for it: the caller calls that before it closes or reuses it.
  bool take(int directory, TemporaryFile* file);
  // The caller's descriptor `directory` is about to be closed: what was made
  // for it is dropped.
  void forget(int directory);
  // Closes `file` (a published file, or one without a name, which then
  // vanishes): on the reserve's thread, a few at a time, once that runs;
  // at once before.
  void close(int file);

  // Files kept ready at most, and the run of takes in one directory after
  // which the thread starts.
  static constexpr size_t kReady = 32;
  static constexpr int kStartAfter = 16;
  // Files handed to close() that wake the thread to close them.
  static constexpr size_t kCloseTogether = 16;

 private:
  void fill();
  // Drops what was made for the directory followed until now (the lock held).
  void retarget(int directory, std::vector<int>* toClose);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
  bool stopping_ = false;
  int key_ = kInvalidFile;             // the caller's descriptor of the directory followed
  int directory_ = kInvalidFile;       // the reserve's own descriptor of it
  unsigned generation_ = 0;            // counts the directories followed
  int streak_ = 0;                     // takes in a row for key_
  bool failed_ = false;                // the thread could not make a file there
  bool busy_ = false;                  // the thread is making files in directory_
  int staleDirectory_ = kInvalidFile;  // left for the busy thread to close
  std::vector<int> ready_;
  std::vector<int> toClose_;  // handed to close(), for the thread
};

}  // namespace miroha::platform
