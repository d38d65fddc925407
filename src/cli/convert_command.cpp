#include "cli/convert_command.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/display.h"
#include "cli/input_check.h"
#include "cli/messages.h"
#include "cli/paths.h"
#include "cli/terminal_sink.h"
#include "core/memory.h"
#include "core/task_pool.h"
#include "walk/entry_selection.h"
#include "walk/entry_walk.h"
#include "job/job.h"
#include "output/image_encoders.h"

namespace miroha::cli {
namespace {

// "bmp, png or png-alpha": the picture formats of the encoder table.
std::string formatChoices() {
  const std::vector<std::string> names = imageFormatNames();
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += names[i];
  }
  return text;
}

}  // namespace

CLI::App* addConvertCommand(CLI::App& app, ConvertOptions& options) {
  CLI::App* command = app.add_subcommand(
      "convert", "Convert PAK archives and GRP pictures into ordinary files below a directory");
  command
      ->add_option("-o,--output", options.outputDirectory,
                   "Directory the output goes below, created when missing (default: the current "
                   "directory)")
      ->type_name("DIR");
  command
      ->add_option("-f,--format", options.format,
                   "Picture format: " + formatChoices() +
                       ", a format ending in -alpha only where a picture has an alpha channel "
                       "(default: bmp)")
      ->type_name("FORMAT");
  command
      ->add_option("-l,--level", options.level,
                   "PNG compression level, 0 (fastest) to 9 (smallest) (default: 9)")
      ->type_name("N");
  addJobsOption(command, &options.jobs);
  addVerbosityOptions(command, options.verbosity);
  addSelectionOptions(command, options.selection);
  command->add_flag("--skip-existing", options.skipExisting,
                    "Skip an entry whose output file already exists, to finish an interrupted run");
  addMemoryOptions(command, options.memory);
  addTextOptions(command, options.text);
  command->add_option("FILE", options.files, "Archives and pictures to convert, in order")
      ->type_name("")
      ->required();
  return command;
}

CLI::App* addTestCommand(CLI::App& app, TestOptions& options) {
  CLI::App* command = app.add_subcommand(
      "test", "Decode everything exactly as convert would, writing nothing; the same log lines");
  command
      ->add_option("-f,--format", options.format,
                   "Picture format whose encoder is tried: " + formatChoices() +
                       " (default: bmp)")
      ->type_name("FORMAT");
  command->add_option("-l,--level", options.level, "PNG compression level, 0 to 9 (default: 9)")
      ->type_name("N");
  addJobsOption(command, &options.jobs);
  command->add_flag("-v,--verbose", options.verbosity.verbose,
                    "Print each file convert would write, relative to its output directory");
  command->add_flag("-q,--quiet", options.verbosity.quiet,
                    "Print only errors: no summary and no progress line")
      ->excludes("--verbose");
  addSelectionOptions(command, options.selection);
  addMemoryOptions(command, options.memory);
  addTextOptions(command, options.text);
  command->add_option("FILE", options.files, "Archives and pictures to test, in order")
      ->type_name("")
      ->required();
  return command;
}

namespace {

// What convert and test share: one job over the files given.
struct JobCommand {
  const char* path;  // "miroha convert"
  const std::string& format;
  const std::string& level;
  unsigned jobs;
  const VerbosityOptions& verbosity;
  const SelectionOptions& selection;
  const std::vector<std::string>& files;
  const MemoryOptions& memory;
  OutputMode outputMode;
  std::string outputDirectory;  // as given; empty: the current directory
  const TextCommandOptions& text;
};

int runJobCommand(const JobCommand& command) {
  OutputOptions options;
  if (!chooseImageFormat(command.format, &options)) {
    return usageError(command.path, formatMessage("cli.usage.bad-format", {command.format}));
  }
  if (command.level.size() != 1 || command.level[0] < '0' || command.level[0] > '9') {
    return usageError(command.path, formatMessage("cli.usage.bad-level", {command.level}));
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
  const std::string outputGiven =
      command.outputDirectory.empty() ? "." : command.outputDirectory;
  // A test writes nothing, so its output directory is never looked at.
  if (!discard) {
    if (const std::string problem = checkOutputDirectory(outputGiven); !problem.empty()) {
      printError(problem);
      return 1;
    }
  }
  const std::string outputNative = absoluteNativePath(outputGiven);

  options.compressionLevel = command.level[0] - '0';
  TerminalSettings settings;
  settings.showProgress = !command.verbosity.quiet;
  settings.listFiles = command.verbosity.verbose;
  settings.outputDirectory = outputNative;
  TerminalSink terminal(settings, stderr);

  EntrySelection selection;
  for (const std::string& pattern : command.selection.include) selection.include(pattern);
  for (const std::string& pattern : command.selection.exclude) selection.exclude(pattern);
  WalkRules rules = conversionRules();
  rules.selection = &selection;

  // Every input is tried: one that cannot be opened is reported and left out.
  uint32_t refused = 0;
  const std::vector<std::string> paths = usableInputs(command.files, &refused);
  std::vector<const char*> pathTexts;
  for (const std::string& path : paths) pathTexts.push_back(path.c_str());

  if (!paths.empty()) {
    JobRequestPtr request = prepareJobRequest(absoluteInternalPath(outputNative).c_str());
    if (request == nullptr || !fileListFromPaths(&request->files, pathTexts.data(),
                                                 static_cast<uint32_t>(pathTexts.size()))) {
      printError(translate("cli.out-of-memory"));
      return 1;
    }
    // Every processor by default; -j 1 is the serial conversion.
    request->workers = command.jobs != 0 ? command.jobs : onlineProcessors();
    request->memoryBudget = memoryBudget;
    request->rules = &rules;
    request->outputMode = command.outputMode;
    request->options = options;
    terminal.bind(request->sink.get());
    installInterruptHandler();
    runConversionJob(std::move(request));
  }

  if (!command.verbosity.quiet) {
    const std::string done = std::to_string(terminal.doneFiles());
    const std::string given = std::to_string(command.files.size());
    const std::string written = std::to_string(terminal.written());
    std::string summary =
        discard ? formatMessage("cli.test.summary", {done, given, written})
                : formatMessage("cli.summary", {done, given, written, outputNative});
    if (terminal.skipped() > 0) {
      summary = formatMessage("cli.summary.skipped", {summary, std::to_string(terminal.skipped())});
    }
    std::printf("%s\n", escapeForDisplay(summary).c_str());
    std::fflush(stdout);
  }
  if (interruptRequested()) {
    printError(translate("cli.interrupted"));
    return interruptExitStatus();
  }
  return terminal.loggedLines() == 0 && refused == 0 ? 0 : 1;
}

}  // namespace

int runConvert(const CLI::App&, const ConvertOptions& options) {
  return runJobCommand({"miroha convert", options.format, options.level, options.jobs,
                        options.verbosity, options.selection, options.files, options.memory,
                        options.skipExisting ? OutputMode::skipExisting : OutputMode::write,
                        options.outputDirectory, options.text});
}

int runTest(const CLI::App&, const TestOptions& options) {
  return runJobCommand({"miroha test", options.format, options.level, options.jobs,
                        options.verbosity, options.selection, options.files, options.memory,
                        OutputMode::discard, "", options.text});
}

}  // namespace miroha::cli
