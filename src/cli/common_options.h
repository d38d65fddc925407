// Options and diagnostics that several commands share.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace miroha::cli {

// --include GLOB / --exclude GLOB, repeatable.
struct SelectionOptions {
  std::vector<std::string> include;
  std::vector<std::string> exclude;
};
void addSelectionOptions(CLI::App* command, SelectionOptions& options);

// -v / --verbose and -q / --quiet, which exclude each other.
struct VerbosityOptions {
  bool verbose = false;
  bool quiet = false;
};
void addVerbosityOptions(CLI::App* command, VerbosityOptions& options);

// -j N / --jobs N.
void addJobsOption(CLI::App* command, unsigned* jobs);

// "miroha: <text>" on standard error, escaped.
void printError(const std::string& text);

// A usage error of `commandPath` ("miroha convert"): the text, then where to
// read more. Returns the exit status 2.
int usageError(const std::string& commandPath, const std::string& text);

}  // namespace miroha::cli
