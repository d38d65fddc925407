// `miroha convert`: one conversion job over the files given, in order.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace miroha::cli {

struct ConvertOptions {
  std::string outputDirectory;  // empty: the current directory
  std::string format = "bmp";   // bmp, png or png-alpha
  int level = 9;
  std::vector<std::string> files;
};

// Registers the subcommand; `options` receives what was parsed.
CLI::App* addConvertCommand(CLI::App& app, ConvertOptions& options);

// Runs the job. Exit status: 0 when nothing was logged, 1 when something was,
// 130 after an interrupt.
int runConvert(const ConvertOptions& options);

}  // namespace miroha::cli
