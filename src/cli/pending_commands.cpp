/*
 * Registers the `test` subcommand with CLI11 and answers a run of it with the refusal of an
 * unbuilt command, without looking at the parsed options.
 */
#include "cli/pending_commands.h"

#include <CLI/CLI.hpp>

namespace miroha::cli {

// CLI11 keeps references to the fields of `options` and fills them during parsing, so `options`
// must outlive the parse.
CLI::App* addTestCommand(CLI::App& app, TestOptions& options) {
  CLI::App* command = app.add_subcommand(
      "test", "Decode everything exactly as convert would, writing nothing; the same log lines");
  command
      ->add_option("-f,--format", options.format,
                   "Picture format whose encoder is tried: bmp, png or png-alpha (default: bmp)")
      ->type_name("FORMAT");
  command->add_option("-l,--level", options.level, "PNG compression level, 0 to 9 (default: 9)")
      ->type_name("N");
  addJobsOption(command, &options.jobs);
  addVerbosityOptions(command, options.verbosity);
  addSelectionOptions(command, options.selection);
  // A command line without a FILE fails in parsing and never reaches runTest.
  command->add_option("FILE", options.files, "Archives and pictures to test, in order")
      ->type_name("")
      ->required();
  return command;
}

int runTest(const CLI::App&, const TestOptions&) { return refuseUnbuiltCommand("miroha test"); }

}  // namespace miroha::cli
