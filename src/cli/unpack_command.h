// `miroha unpack`: every entry of PAK archives written exactly as stored,
// under the collision-free output names, with the entry times, and for each
// archive a manifest (see manifest.h) from which `miroha pack` builds it
// again.
#pragma once

#include <string>
#include <vector>

#include "cli/common_options.h"
#include "cli/text_options.h"

namespace CLI {
class App;
}

namespace miroha::cli {

struct UnpackOptions {
  std::string outputDirectory;  // empty: the current directory
  bool nested = false;
  // Over an earlier unpack: replace its directory and manifest whole once
  // the new unpack is complete, or keep its files and finish it.
  bool force = false;
  bool skipExisting = false;
  VerbosityOptions verbosity;
  bool json = false;  // --json: the events as JSON Lines (cli/json_events.h)
  TextCommandOptions text;
  std::vector<std::string> files;
};

// Registers the subcommand; `options` receives what was parsed.
CLI::App* addUnpackCommand(CLI::App& app, UnpackOptions& options);

// Checks the output directory and the inputs as convert does, then unpacks
// every archive in order: its entries below DIR/<name>_pak/ (a nested archive
// kept as a file, or with --nested unpacked into a subdirectory named after
// it), then DIR/<name>_pak.manifest.json (or the first of _<name>..., with up
// to nine underscores, that is free). A file that is not a PAK archive is
// reported as convert reports it. The manifest of an archive whose unpacking
// was interrupted is not written. Exit status as for convert.
//
// An archive whose directory or manifest is in DIR already (an earlier
// unpack) is refused with a line, unless --force (the new unpack is made
// beside them, in a hidden directory of DIR, and replaces them whole once it
// is complete without an error; otherwise they stay as they were) or
// --skip-existing (the files there are kept, the missing ones written, the
// manifest written again).
int runUnpack(const CLI::App& command, const UnpackOptions& options);

}  // namespace miroha::cli
