#include "cli/convert_command.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <map>

#include "cli/display.h"
#include "cli/input_check.h"
#include "cli/messages.h"
#include "cli/paths.h"
#include "cli/terminal_sink.h"
#include "core/memory.h"
#include "core/task_pool.h"
#include "job/job.h"

namespace miroha::cli {
namespace {

constexpr char kCommandPath[] = "miroha convert";

const std::map<std::string, int32_t>& formatNames() {
  static const std::map<std::string, int32_t> names{
      {"bmp", kImageFormatBmp}, {"png", kImageFormatPng}, {"png-alpha", kImageFormatPngIfAlpha}};
  return names;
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
                   "Picture format: bmp, png, or png-alpha for PNG only where a picture has an "
                   "alpha channel (default: bmp)")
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
  command->add_option("FILE", options.files, "Archives and pictures to convert, in order")
      ->type_name("")
      ->required();
  return command;
}

int runConvert(const CLI::App& command, const ConvertOptions& options) {
  const auto format = formatNames().find(options.format);
  if (format == formatNames().end()) {
    return usageError(kCommandPath, formatMessage("cli.usage.bad-format", {options.format}));
  }
  if (options.level.size() != 1 || options.level[0] < '0' || options.level[0] > '9') {
    return usageError(kCommandPath, formatMessage("cli.usage.bad-level", {options.level}));
  }
  if (refuseUnbuiltOptions(&command, kCommandPath,
                           {"--verbose", "--include", "--exclude", "--skip-existing"})) {
    return 2;
  }

  TerminalSettings settings;
  settings.imageFormat = format->second;
  settings.compressionLevel = options.level[0] - '0';
  settings.showProgress = !options.verbosity.quiet;
  TerminalSink terminal(settings, stderr);

  const std::string outputGiven = options.outputDirectory.empty() ? "." : options.outputDirectory;
  if (const std::string problem = checkOutputDirectory(outputGiven); !problem.empty()) {
    printError(problem);
    return 1;
  }
  const std::string outputNative = absoluteNativePath(outputGiven);

  // Every input is tried: one that cannot be opened is reported and left out.
  std::vector<std::string> paths;
  uint32_t refused = 0;
  for (const std::string& file : options.files) {
    if (const std::string problem = checkInput(file); !problem.empty()) {
      printError(problem);
      ++refused;
    } else {
      paths.push_back(absoluteInternalPath(file));
    }
  }
  std::vector<const char*> pathTexts;
  for (const std::string& path : paths) pathTexts.push_back(path.c_str());

  if (!paths.empty()) {
    JobRequest* request = prepareJobRequest(absoluteInternalPath(outputNative).c_str(), nullptr);
    if (request == nullptr || !fileListFromPaths(&request->files, pathTexts.data(),
                                                 static_cast<uint32_t>(pathTexts.size()))) {
      destroyJobRequest(request);
      printError(translate("cli.out-of-memory"));
      return 1;
    }
    // Every processor by default; -j 1 is the serial conversion.
    request->workers = options.jobs != 0 ? options.jobs : onlineProcessors();
    terminal.bind(request->sink);
    installInterruptHandler();
    runConversionJob(request);  // frees the request
  }

  if (!options.verbosity.quiet) {
    std::printf("%s\n",
                escapeForDisplay(formatMessage("cli.summary",
                                               {std::to_string(terminal.doneFiles()),
                                                std::to_string(options.files.size()),
                                                std::to_string(terminal.written()), outputNative}))
                    .c_str());
    std::fflush(stdout);
  }
  if (interruptRequested()) {
    printError(translate("cli.interrupted"));
    return interruptExitStatus();
  }
  return terminal.loggedLines() == 0 && refused == 0 ? 0 : 1;
}

}  // namespace miroha::cli
