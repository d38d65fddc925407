/*
 * Turns the parsed options of two subcommands into one conversion job and an exit status. The add
 * functions bind command-line options to fields of the caller's structs, and the run functions
 * later pack those fields into a JobCommand for runJobCommand. That function checks the option
 * values first, then the output directory, then the inputs, so a usage error returns before
 * anything on disk is touched. Messages and results pass through one sink, which also supplies the
 * count that decides between status 0 and 1.
 */
#include "cli/convert_command.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/display.h"
#include "cli/input_check.h"
#include "cli/json_events.h"
#include "cli/messages.h"
#include "cli/paths.h"
#include "cli/terminal_sink.h"
#include "core/memory.h"
#include "core/output_options.h"
#include "core/task_pool.h"
#include "walk/entry_selection.h"
#include "walk/entry_walk.h"
#include "job/job.h"
#include "output/image_encoders.h"

namespace miroha::cli {

// CLI11 keeps references to the bound fields and fills them while parsing, so `options` has to
// outlive the parse of `app`.
CLI::App* addConvertCommand(CLI::App& app, ConvertOptions& options) {
  CLI::App* command = app.add_subcommand("convert", translate("cli.help.convert"));
  command->add_option("-o,--output", options.outputDirectory, translate("cli.help.convert.output"))
      ->type_name("DIR");
  command->add_option("-f,--format", options.format, formatOptionHelp("cli.help.convert.format"))
      ->type_name("FORMAT");
  // The level is bound as text, as is the jobs count, so a bad value reaches runJobCommand and
  // gets this program's own message rather than a CLI11 conversion error.
  command->add_option("-l,--level", options.level, levelOptionHelp("cli.help.convert.level"))
      ->type_name("N");
  addJobsOption(command, &options.jobs);
  addVerbosityOptions(command, options.verbosity);
  addJsonEventsOption(command, &options.json);
  addSelectionOptions(command, options.selection);
  command->add_flag("--skip-existing", options.skipExisting, translate("cli.help.skip-existing"));
  addMemoryOptions(command, options.memory);
  addTextOptions(command, options.text);
  command->add_option("FILE", options.files, translate("cli.help.convert.files"))
      ->type_name("")
      ->required();
  return command;
}

// Offers no output directory and no --skip-existing; runTest supplies fixed values for both.
CLI::App* addTestCommand(CLI::App& app, TestOptions& options) {
  CLI::App* command = app.add_subcommand("test", translate("cli.help.test"));
  command->add_option("-f,--format", options.format, formatOptionHelp("cli.help.test.format"))
      ->type_name("FORMAT");
  command->add_option("-l,--level", options.level, levelOptionHelp("cli.help.test.level"))
      ->type_name("N");
  addJobsOption(command, &options.jobs);
  addVerbosityOptions(command, options.verbosity, "cli.help.test.verbose");
  addJsonEventsOption(command, &options.json);
  addSelectionOptions(command, options.selection);
  addMemoryOptions(command, options.memory);
  addTextOptions(command, options.text);
  command->add_option("FILE", options.files, translate("cli.help.test.files"))
      ->type_name("")
      ->required();
  return command;
}

namespace {

// What convert and test share: one job over the files given.
struct JobCommand {
  const char* path;  // "miroha convert"
  // The reference members point into the options struct of the caller, which outlives the call; a
  // JobCommand must not be kept beyond that.
  const std::string& format;
  const std::string& level;
  const std::string& jobs;
  const VerbosityOptions& verbosity;
  const SelectionOptions& selection;
  const std::vector<std::string>& files;
  const MemoryOptions& memory;
  OutputMode outputMode;
  std::string outputDirectory;  // as given; empty: the current directory
  const TextCommandOptions& text;
  bool json;  // the events as JSON Lines on standard output
};

// The checks run in order and the first that fails returns, so a command line with two bad values
// reports just the earlier one.
int runJobCommand(const JobCommand& command) {
  OutputOptions options;
  if (!chooseImageFormat(command.format, &options)) {
    return usageError(command.path, unknownFormatText(command.format));
  }
  const int32_t level = parseCompressionLevel(command.level);
  if (level < 0) {
    return usageError(command.path, badLevelText(command.level));
  }
  // The optional keeps a refused text apart from 0, which is a valid count.
  const std::optional<unsigned> jobs = parseJobs(command.jobs);
  if (!jobs.has_value()) {
    return usageError(command.path, formatMessage("cli.usage.bad-jobs", {command.jobs}));
  }
  uint64_t memoryBudget = 0;
  if (!parseMemorySize(command.memory.memory, &memoryBudget)) {
    return usageError(command.path, formatMessage("cli.usage.bad-memory", {command.memory.memory}));
  }
  options.bombGuard = !command.memory.noBombGuard;
  if (std::string problem; !textOptionsFrom(command.text, &options.text, &problem)) {
    return usageError(command.path, problem);
  }
  const bool discard = command.outputMode == OutputMode::discard;
  if (const std::string problem = refuseStandardOutput(command.outputDirectory);
      !problem.empty()) {
    return usageError(command.path, problem);
  }
  const std::string outputGiven =
      command.outputDirectory.empty() ? "." : command.outputDirectory;
  // A test writes nothing, so its output directory is never looked at.
  if (!discard) {
    // This can create missing directories, so it follows every usage check: a mistyped option
    // leaves no new directory behind.
    if (const std::string problem = checkOutputDirectory(outputGiven); !problem.empty()) {
      printError(problem);
      return 1;
    }
  }
  const std::string outputNative = absoluteNativePath(outputGiven);

  options.compressionLevel = level;

  // Every input is tried: one that cannot be opened is reported and left out.
  uint32_t refused = 0;
  // Has to live until the job is done: its destructor removes the link and closes the copy that
  // the path for "-" leads to.
  StandardInput standardInput;
  // Before standard input is copied, which may wait for its writer.
  installInterruptHandler();
  // Given a readable file, a missing one and another readable one, this returns two paths and sets
  // `refused` to 1. An interrupt while standard input is copied ends the list early without
  // counting as a refusal.
  const std::vector<std::string> paths = usableInputs(command.files, &refused, standardInput);

  TerminalSettings settings;
  settings.showProgress = !command.verbosity.quiet;
  // Under --json the written files are records of their own, and -q
  // leaves standard error silent.
  settings.listFiles = command.verbosity.verbose && !command.json;
  settings.showLog = !(command.json && command.verbosity.quiet);
  settings.outputDirectory = outputNative;
  settings.standardInput = standardInput.madePath();
  // Exactly one of the two pointers is set, so the reference below is always valid and the rest of
  // the function need not know which kind it has.
  std::unique_ptr<JsonEvents> events =
      command.json ? std::make_unique<JsonEvents>(settings, stderr, stdout) : nullptr;
  std::unique_ptr<TerminalSink> plain =
      command.json ? nullptr : std::make_unique<TerminalSink>(settings, stderr);
  TerminalSink& terminal = events != nullptr ? *events : *plain;
  const char* name = command.outputMode == OutputMode::discard ? "test" : "convert";
  if (events != nullptr) events->start(name, command.files.size());

  EntrySelection selection;
  for (const std::string& pattern : command.selection.include) selection.include(pattern);
  for (const std::string& pattern : command.selection.exclude) selection.exclude(pattern);
  WalkRules rules = conversionRules();
  rules.selection = &selection;

  // Borrowed pointers into `paths`, which must not change while they are in use.
  std::vector<const char*> pathTexts;
  for (const std::string& path : paths) pathTexts.push_back(path.c_str());

  // With every input refused the job is skipped, yet the summary and status below still follow.
  if (!paths.empty() && !interruptRequested()) {
    JobRequestPtr request = prepareJobRequest(absoluteInternalPath(outputNative).c_str());
    if (request == nullptr || !fileListFromPaths(&request->files, pathTexts.data(),
                                                 static_cast<uint32_t>(pathTexts.size()))) {
      printError(translate("cli.out-of-memory"));
      return 1;
    }
    // Every processor by default; -j 1 is the serial conversion.
    request->workers = *jobs != 0 ? *jobs : onlineProcessors();
    request->memoryBudget = memoryBudget;
    // The request holds plain pointers to the rules, the selection behind them and the sink, all
    // locals here that must stay alive until the job returns.
    request->rules = &rules;
    request->outputMode = command.outputMode;
    request->options = options;
    request->sink = &terminal;
    runConversionJob(std::move(request));
  }

  if (!command.verbosity.quiet) {
    // Under --json standard output carries the records, so the readable summary moves to standard
    // error.
    printSummary(terminal, command.files.size(), discard ? std::string() : outputNative,
                 command.json ? stderr : stdout);
  }
  // Refused inputs were printed before the sink existed, so its line count misses them and they
  // are tested separately.
  int status = terminal.loggedLines() == 0 && refused == 0 ? 0 : 1;
  if (interruptRequested()) {
    status = settings.showLog ? reportInterrupt(terminal, command.files.size())
                              : interruptExitStatus();
    // The exit status is 128 plus the signal, so 130 gives 2, SIGINT.
    if (events != nullptr) events->interrupt(interruptExitStatus() - 128, command.files.size());
  }
  // Comes last because an interrupt may have replaced the status.
  if (events != nullptr) events->summary(command.files.size(), refused, status);
  return status;
}

}  // namespace

// The braces fill JobCommand by position; format, level and jobs share a type, so swapping them
// would still compile.
int runConvert(const CLI::App&, const ConvertOptions& options) {
  return runJobCommand({"miroha convert", options.format, options.level, options.jobs,
                        options.verbosity, options.selection, options.files, options.memory,
                        options.skipExisting ? OutputMode::skipExisting : OutputMode::write,
                        options.outputDirectory, options.text, options.json});
}

int runTest(const CLI::App&, const TestOptions& options) {
  return runJobCommand({"miroha test", options.format, options.level, options.jobs,
                        options.verbosity, options.selection, options.files, options.memory,
                        OutputMode::discard, "", options.text, options.json});
}

}  // namespace miroha::cli
