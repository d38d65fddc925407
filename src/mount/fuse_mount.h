// The mounted archive as a FUSE file system (libfuse 3, its low-level
// interface): read-only directories and files of a MountTree, stored files
// read straight from the archive, converted ones made on a pool of workers
// when first needed and kept in a ContentCache; every answer is given from
// whichever thread has it ready.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/output_options.h"
#include "core/reporting.h"

namespace miroha::mount {

class ArchiveFile;
class MountTree;

// Where the mount's failures go: standard error in the foreground, the
// system log in the background. Called from any thread, one call at a time.
class MountLog {
 public:
  virtual ~MountLog() = default;
  // A decoder or encoder failed to make a file (the core's record, named
  // with the entry's full name).
  virtual void entryFailed(const LogRecord& record) = 0;
  // The archive is not the file it was when mounted; `file` (native,
  // relative to the mount point) was asked for.
  virtual void archiveChanged(const std::string& file) = 0;
  // Reading a stored file from the archive failed with `error` (errno).
  virtual void readFailed(const std::string& file, int error) = 0;
  // A file came out another size than its header promised (`shown`).
  virtual void sizeChanged(const std::string& file, uint64_t shown, uint64_t made) = 0;
};

struct FilesystemSettings {
  OutputOptions options;
  // Made files kept in memory and held by open files, at most.
  uint64_t cacheSize = uint64_t{256} << 20;
  // What the files being made may hold at once (0: the job's default).
  uint64_t memoryBudget = 0;
  uint32_t workers = 1;
  uid_t owner = 0;
  gid_t group = 0;
};

class FuseMount {
 public:
  enum class Failure { none, noDevice, notPermitted, other };

  // The tree and archive must outlive the mount.
  FuseMount(MountTree& tree, const ArchiveFile& archive, FilesystemSettings settings,
            MountLog& log);
  ~FuseMount();
  FuseMount(const FuseMount&) = delete;
  FuseMount& operator=(const FuseMount&) = delete;

  // The file system type the mount table shows for such a mount.
  static constexpr char kType[] = "fuse.miroha";

  // Mounts read-only at `directory` (native, absolute). On failure, what
  // libfuse said goes to `detail`.
  Failure mount(const std::string& directory, std::string* detail);
  // Serves requests until the file system is unmounted or SIGINT, SIGTERM or
  // SIGHUP arrives, then unmounts; the workers start here (after a fork into
  // the background). 0, or 1 when the loop failed.
  int serve();
  // Moves the mount into the background: the original process exits with 0
  // once a child that has left the terminal (its standard streams on
  // /dev/null, its directory /) is ready, and the caller goes on in that
  // child. Call after mount and before serve, with no thread started.
  static bool detach();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace miroha::mount
