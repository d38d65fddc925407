// Options and diagnostics that several commands share.
#pragma once

#include <cstdint>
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

// --memory SIZE and --no-bomb-guard, for the commands that run a conversion.
struct MemoryOptions {
  std::string memory;  // as given; empty: the default budget
  bool noBombGuard = false;
};
void addMemoryOptions(CLI::App* command, MemoryOptions& options);
// The bytes a --memory SIZE stands for: a whole number with an optional
// unit K, M, G or T (powers of 1024; "KiB", "MB" and the like read the same,
// lower case too); 0 for an empty text; false for anything else, or for
// less than 1 MiB.
bool parseMemorySize(const std::string& text, uint64_t* bytes);

// "miroha: <text>" on standard error, escaped.
void printError(const std::string& text);

// A usage error of `commandPath` ("miroha convert"): the text, then where to
// read more. Returns the exit status 2.
int usageError(const std::string& commandPath, const std::string& text);

}  // namespace miroha::cli
