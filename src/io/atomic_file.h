// A file that gets its name only once it is written whole: it is created
// without a name in the directory of its path, written (and read back, when
// asked for) like any Stream, and then named by commit(). Until then, and
// when it is destroyed without a commit, nothing appears under the name;
// also when the process is killed while writing it.
//
// This is how a command writes the one file the user named (an archive, a
// picture): a failure or a full disk leaves no partial file, and an existing
// file is never replaced unless the caller says so.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "io/stream.h"
#include "platform/file_system.h"
#include "platform/file_time.h"

namespace miroha {

class AtomicFile final : public Stream {
 public:
  enum class Commit { done, exists, failed };

  ~AtomicFile() override;

  // A new file for the internal path `path` (its directory must exist; a link
  // to a directory is followed there, as for any path the user names), open
  // for writing and, with `readable`, for reading. Null when the directory
  // cannot be opened or the file created; the reason is in
  // platform::lastSystemError().
  static std::unique_ptr<AtomicFile> create(const char* path, bool readable);

  // Not used: the file is open from its creation on.
  bool open(const char*, uint32_t, uint32_t) override { return false; }
  void close() override {}
  uint32_t read(void* destination, uint32_t count) override;
  uint32_t write(const void* source, uint32_t count) override;
  bool tell(uint64_t* position) override;
  bool seek(int64_t distance, int32_t origin) override;
  bool size(uint64_t* size) override;
  bool flush() override { return file_.file >= 0; }
  // The path the file is to have.
  const char* path() const override { return path_.c_str(); }
  // True once a write to the file failed or came up short.
  bool writeFailed() const { return writeFailed_; }

  // Names the file: `exists` when something has the name already and
  // `replace` is false; with `replace`, whatever file has the name is
  // replaced in one step. `time`, when given, becomes the modification time
  // first. `failed` with the reason in platform::lastSystemError(). After
  // `done` the file stays open and committed; a second commit does nothing.
  Commit commit(bool replace, const FileTime* time);

 private:
  AtomicFile() = default;

  platform::TemporaryFile file_;
  std::string path_;
  std::string name_;  // the native name in its directory
  bool committed_ = false;
  bool writeFailed_ = false;
};

using AtomicFilePtr = std::unique_ptr<AtomicFile>;

// Writes `content` as the file at the internal path `path`, named only once
// it is whole, replacing a file of that name. False with the reason in
// platform::lastSystemError() (0 when none was given).
bool replaceFileWith(const char* path, std::string_view content);

}  // namespace miroha
