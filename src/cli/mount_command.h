// `miroha mount` and `miroha unmount`: an archive shown as a read-only
// directory (FUSE), holding the files convert would write (or, with
// --stored, unpack), made when they are read; and the end of such a mount.
#pragma once

#include <cstdint>
#include <string>

#include "cli/text_options.h"

namespace CLI {
class App;
}

namespace miroha::cli {

struct MountOptions {
  std::string format = "bmp";  // as convert's -f
  std::string level = "9";
  unsigned jobs = 0;           // workers making files; 0: every online CPU
  std::string cacheSize = "256M";
  std::string memory;  // --memory, as for convert: empty for the default budget
  bool stored = false;
  bool foreground = false;
  TextCommandOptions text;  // --text, --text-ext: as for convert and unpack
  std::string archive;
  std::string directory;
};

CLI::App* addMountCommand(CLI::App& app, MountOptions& options);
// Mounts and, unless --foreground, returns once the mount is up, leaving a
// process in the background that serves it until it is unmounted. Exit
// status: 0 once mounted, 1 for a problem (one line each), 2 for a usage
// error.
int runMount(const CLI::App& command, const MountOptions& options);

struct UnmountOptions {
  std::string directory;
};
CLI::App* addUnmountCommand(CLI::App& app, UnmountOptions& options);
// Unmounts a miroha mount and waits for the process serving it to end.
int runUnmount(const CLI::App& command, const UnmountOptions& options);

// "256M", "1G", "65536": a number of bytes with an optional binary suffix
// (K, M, G, T, also with "iB"); false for anything else or zero.
bool parseByteSize(const std::string& text, uint64_t* bytes);

}  // namespace miroha::cli
