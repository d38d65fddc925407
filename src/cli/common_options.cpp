#include "cli/common_options.h"

#include <CLI/CLI.hpp>

#include <cstdio>

#include "cli/display.h"
#include "cli/messages.h"

namespace miroha::cli {

void addSelectionOptions(CLI::App* command, SelectionOptions& options) {
  command
      ->add_option("--include", options.include,
                   "Only entries whose path inside the archive ('/' separators) matches GLOB; "
                   "repeatable")
      ->type_name("GLOB")
      ->take_all();
  command
      ->add_option("--exclude", options.exclude,
                   "Leave out entries whose path inside the archive matches GLOB; repeatable")
      ->type_name("GLOB")
      ->take_all();
}

void addVerbosityOptions(CLI::App* command, VerbosityOptions& options) {
  CLI::Option* verbose = command->add_flag(
      "-v,--verbose", options.verbose,
      "Print each file written, relative to the output directory, on standard output");
  CLI::Option* quiet = command->add_flag("-q,--quiet", options.quiet,
                                         "Print only errors: no summary and no progress line");
  verbose->excludes(quiet);
}

void addJobsOption(CLI::App* command, unsigned* jobs) {
  command->add_option("-j,--jobs", *jobs, "Work on N entries at once (default: the online CPUs)")
      ->type_name("N");
}

void printError(const std::string& text) {
  std::fprintf(stderr, "miroha: %s\n", escapeForDisplay(text).c_str());
}

int usageError(const std::string& commandPath, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", commandPath.c_str(), escapeForDisplay(text).c_str());
  // "miroha convert" -> "miroha help convert".
  const size_t space = commandPath.find(' ');
  const std::string help = space == std::string::npos
                               ? commandPath + " help"
                               : commandPath.substr(0, space) + " help" + commandPath.substr(space);
  std::fprintf(stderr, "%s\n",
               escapeForDisplay(formatMessage("cli.usage.see-help", {help})).c_str());
  return 2;
}

}  // namespace miroha::cli
