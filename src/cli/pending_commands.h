// The commands whose options and help exist while their work is still being
// built: unpack, pack, and grp encode / grp decode. Each add function
// registers the command with all its options; each run function reports that
// this build lacks it (exit status 2) until the command is wired to its work.
#pragma once

#include <string>
#include <vector>

#include "cli/common_options.h"

namespace CLI {
class App;
}

namespace miroha::cli {

// `miroha unpack`: the entries of archives written unchanged, with a manifest.
struct UnpackOptions {
  std::string outputDirectory;
  bool nested = false;
  VerbosityOptions verbosity;
  SelectionOptions selection;
  std::vector<std::string> files;
};
CLI::App* addUnpackCommand(CLI::App& app, UnpackOptions& options);
int runUnpack(const CLI::App& command, const UnpackOptions& options);

// `miroha pack`: an archive built from a directory tree.
struct PackOptions {
  std::string output;
  int version = 5;
  std::string key;
  bool plainIndex = false;
  bool fast = false;
  std::string manifest;
  bool dropMissing = false;
  bool force = false;
  std::string directory;
};
CLI::App* addPackCommand(CLI::App& app, PackOptions& options);
int runPack(const CLI::App& command, const PackOptions& options);

// `miroha grp encode` and `miroha grp decode`: one picture at a time.
struct GrpOptions {
  int depth = 0;  // 0: from the source picture
  bool plain = false;
  bool fast = false;
  std::string input;
  std::string output;
};
struct GrpCommands {
  CLI::App* group;
  CLI::App* encode;
  CLI::App* decode;
};
GrpCommands addGrpCommands(CLI::App& app, GrpOptions& encodeOptions, GrpOptions& decodeOptions);
int runGrpEncode(const CLI::App& command, const GrpOptions& options);
int runGrpDecode(const CLI::App& command, const GrpOptions& options);

}  // namespace miroha::cli
