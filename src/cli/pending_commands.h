// The commands whose options and help exist while their work is still being
// built: test. Each add function registers the command with all its options;
// each run function reports that this build lacks it (exit status 2) until
// the command is wired to its work.
#pragma once

#include <string>
#include <vector>

#include "cli/common_options.h"

namespace CLI {
class App;
}

namespace miroha::cli {

// `miroha test`: decodes everything exactly as convert would, writing nothing.
struct TestOptions {
  std::string format = "bmp";
  std::string level = "9";
  unsigned jobs = 0;
  VerbosityOptions verbosity;
  SelectionOptions selection;
  std::vector<std::string> files;
};
CLI::App* addTestCommand(CLI::App& app, TestOptions& options);
int runTest(const CLI::App& command, const TestOptions& options);

}  // namespace miroha::cli
