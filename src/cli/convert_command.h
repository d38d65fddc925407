// `miroha convert` and `miroha test`: one conversion job over the files
// given, in order; test makes and checks everything convert would, writing
// nothing.
#pragma once

#include <string>
#include <vector>

#include "cli/common_options.h"
#include "cli/text_options.h"

namespace CLI {
class App;
}

namespace miroha::cli {

struct ConvertOptions {
  std::string outputDirectory;  // empty: the current directory
  std::string format = "bmp";   // a name of imageFormatNames(); checked by runConvert
  std::string level = "9";      // 0 to 9; checked by runConvert
  std::string jobs = "0";  // 0: every processor; checked by runConvert
  VerbosityOptions verbosity;
  SelectionOptions selection;
  bool skipExisting = false;
  MemoryOptions memory;
  TextCommandOptions text;
  bool json = false;  // --json: the events as JSON Lines (cli/json_events.h)
  std::vector<std::string> files;
};

// Registers the subcommand; `options` receives what was parsed.
CLI::App* addConvertCommand(CLI::App& app, ConvertOptions& options);

// Checks the output directory (one line and exit status 1 when it cannot be
// created or written) and each input (a line for each that cannot be opened,
// which is left out), then runs the job over the rest. Exit status: 0 when
// nothing was reported, 1 when something was, 2 for a usage error, 128 + the
// signal after an interrupt.
int runConvert(const CLI::App& command, const ConvertOptions& options);

struct TestOptions {
  std::string format = "bmp";
  std::string level = "9";
  std::string jobs = "0";  // 0: every processor; checked by runConvert
  VerbosityOptions verbosity;
  SelectionOptions selection;
  MemoryOptions memory;
  TextCommandOptions text;
  bool json = false;
  std::vector<std::string> files;
};
CLI::App* addTestCommand(CLI::App& app, TestOptions& options);
// The same job as convert with every output file discarded once made: the
// same log lines and exit status, and nothing written or created.
int runTest(const CLI::App& command, const TestOptions& options);

}  // namespace miroha::cli
