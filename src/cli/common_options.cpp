#include "cli/common_options.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <optional>

#include "cli/display.h"
#include "cli/messages.h"

namespace miroha::cli {

void addSelectionOptions(CLI::App* command, SelectionOptions& options) {
  // One pattern per occurrence: the arguments after it are operands again.
  command->add_option("--include", options.include, translate("cli.help.include"))
      ->type_name("GLOB")
      ->allow_extra_args(false);
  command->add_option("--exclude", options.exclude, translate("cli.help.exclude"))
      ->type_name("GLOB")
      ->allow_extra_args(false);
}

void addVerbosityOptions(CLI::App* command, VerbosityOptions& options, const char* verboseHelp) {
  CLI::Option* verbose = command->add_flag("-v,--verbose", options.verbose,
                                           translate(verboseHelp != nullptr ? verboseHelp
                                                                            : "cli.help.verbose"));
  CLI::Option* quiet = command->add_flag("-q,--quiet", options.quiet, translate("cli.help.quiet"));
  verbose->excludes(quiet);
}

void addJobsOption(CLI::App* command, std::string* jobs) {
  command->add_option("-j,--jobs", *jobs, translate("cli.help.jobs"))->type_name("N");
}

std::optional<unsigned> parseJobs(const std::string& text) {
  if (text.empty() || text.size() > 6) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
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
