// Making a mounted file's bytes from the archive: the archive file opened
// once and read with pread from any thread, watched for changes, and the
// converted files built in memory by the same decoders and encoders
// `convert` uses.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "core/output_options.h"
#include "core/reporting.h"
#include "mount/mount_tree.h"

namespace miroha::mount {

class ArchiveFile {
 public:
  ArchiveFile() = default;
  ~ArchiveFile();
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

  // Opens `path` (native) and remembers what it is (device, inode, size,
  // modification time); false with errno set when it cannot be opened.
  bool open(const std::string& path);

  // False once the file under the path is no longer the one opened as it
  // was: replaced, grown or shrunk, or modified. The answer stays false from
  // the first time it is.
  bool unchanged() const;
  // Reads exactly `count` bytes at `offset`; false on a failure or a short
  // read.
  bool readAt(void* destination, size_t count, uint64_t offset) const;
  uint64_t size() const { return size_; }
  const std::string& path() const { return path_; }

 private:
  int descriptor_ = -1;
  std::string path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  uint64_t size_ = 0;
  timespec modified_{};
  mutable std::atomic<bool> changed_{false};
};

// What making a file came to: its bytes, or the log record of why not.
struct MadeContent {
  bool ok = false;
  std::vector<uint8_t> bytes;
  // A failure of a decoder or encoder: the core's record, named with the
  // entry's full name (texts owned here).
  bool hasRecord = false;
  LogRecord record{};
  std::string recordName, recordText, recordArgument, recordPurposeArgument;
};

// Makes a converted file (a picture or bitmap recipe) in memory, as convert
// would write it, with the options of the mount; `expectedSize`, when not 0,
// is the file's size, for which room is made at once (a growing buffer would
// hold up to twice the file meanwhile).
MadeContent makeContent(const ArchiveFile& archive, const FileRecipe& recipe,
                        const OutputOptions& options, uint64_t expectedSize = 0);

}  // namespace miroha::mount
