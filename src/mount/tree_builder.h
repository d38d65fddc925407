// Building a mount's tree: the archive walked as `convert` walks it (or as
// `unpack` does, for a stored mount), every entry named as it would be named
// in an empty output directory, but nothing decoded beyond what telling the
// entries apart needs and nothing written.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "core/output_options.h"
#include "formats/input_format.h"
#include "mount/mount_tree.h"

namespace miroha {
class ProgressSink;
class WalkObserver;
}

namespace miroha::mount {

struct MountTreeSettings {
  std::string archive;        // internal, absolute: the archive file
  std::string baseDirectory;  // internal, absolute: what the tree's root stands for
  OutputOptions options;      // how pictures are written
  // The formats entries may be (empty: the standard ones); the rows outlive
  // the mount, as its recipes point at them.
  InputFormatTable formats = {};
  bool stored = false;        // the entries as unpack writes them
  timespec now{};             // for files and directories without a time of their own
  // Optional, not owned: told about the walk as well (the manifest of a
  // stored mount is built from it).
  WalkObserver* observer = nullptr;
  // Threads that tell the entries apart (pictures are planned on them ahead
  // of the walk, which names them in walk order); 1: the walk's own alone.
  uint32_t workers = 1;
  // What the pictures decoded on them at once may hold (0: the default
  // budget).
  uint64_t memoryBudget = 0;
};

// Walks the archive with a job that reports to `sink` (its log lines are
// those convert would log for the same archive, apart from failures that
// only making the files shows) and fills `tree`, which the caller seals.
// False when the file was not taken as an archive (an unsupported file, or
// one that failed to open: the listener was told).
bool buildMountTree(const MountTreeSettings& settings, ProgressSink* sink, MountTree* tree);

}  // namespace miroha::mount
