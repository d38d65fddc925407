// `miroha pack`: a PAK archive built from a directory tree, or rebuilt from
// the tree and manifest that `miroha unpack` wrote (see pack_plan.h for what
// goes in).
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace miroha::cli {

struct PackOptions {
  std::string output;  // empty: DIR with ".pak" appended
  std::string version = "5";  // 4 or 5; checked by runPack
  std::string key;
  bool plainIndex = false;
  bool fast = false;
  std::string manifest;
  bool dropMissing = false;
  bool force = false;
  bool verbose = false;  // names the files a manifest does not list
  bool json = false;     // --json: the events as JSON Lines (cli/json_events.h)
  std::string directory;
};

// Registers the subcommand; `options` receives what was parsed.
CLI::App* addPackCommand(CLI::App& app, PackOptions& options);

// Plans the archive, reports every problem (and every file left out), and
// when there is no problem writes the archive to an unnamed file in OUT's
// directory and names it OUT, refusing an OUT that exists unless --force
// (which replaces it in one step). A failure leaves nothing behind. Exit
// status: 0 when nothing was reported, 1 when something was (a file left out
// included; the archive is then still written), 2 for a usage error.
int runPack(const CLI::App& command, const PackOptions& options);

}  // namespace miroha::cli
