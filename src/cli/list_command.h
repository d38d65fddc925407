// `miroha list`: the entries of PAK archives, without writing anything.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/common_options.h"
#include "cli/text_options.h"
#include "platform/file_time.h"

namespace CLI {
class App;
}

namespace miroha::cli {

struct ListOptions {
  bool json = false;
  bool recursive = false;
  std::string jobs = "0";  // workers that tell entries apart: 0 for every processor
  SelectionOptions selection;
  TextCommandOptions text;  // --text-ext only: which entries are marked as text
  std::vector<std::string> files;
};

// Registers the subcommand; `options` receives what was parsed.
CLI::App* addListCommand(CLI::App& app, ListOptions& options);

// Lists every file in order on standard output: for an archive a line with
// the file, its version and its entry count, then one line per entry with its
// index, size, time (UTC, ISO 8601, or "-") and name (UTF-8, '/', control
// characters escaped). A file that is not an archive, or that fails, gives a
// log line on standard error as the conversion job would write it. Exit
// status: 0 when nothing was logged, 1 when something was, 2 for a usage
// error.
int runList(const CLI::App& command, const ListOptions& options);

}  // namespace miroha::cli
