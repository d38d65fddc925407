#include "cli/convert_command.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <map>

#include "cli/paths.h"
#include "cli/terminal_sink.h"
#include "core/memory.h"
#include "job/job.h"

namespace miroha::cli {
namespace {

const std::map<std::string, int32_t>& formatNames() {
  static const std::map<std::string, int32_t> names{
      {"bmp", kImageFormatBmp}, {"png", kImageFormatPng}, {"png-alpha", kImageFormatPngIfAlpha}};
  return names;
}

}  // namespace

CLI::App* addConvertCommand(CLI::App& app, ConvertOptions& options) {
  CLI::App* command =
      app.add_subcommand("convert", "Convert PAK archives and GRP pictures into ordinary files");
  command->add_option("-o,--output", options.outputDirectory,
                      "Directory the output goes below (default: the current directory)");
  command
      ->add_option("-f,--format", options.format,
                   "Image format: bmp, png, or png-alpha (PNG only for pictures with alpha)")
      ->check(CLI::IsMember({"bmp", "png", "png-alpha"}));
  command->add_option("-l,--level", options.level, "PNG compression level, 0 to 9 (default 9)")
      ->check(CLI::Range(0, 9));
  command->add_option("files", options.files, "Files to convert, in order")->required();
  return command;
}

int runConvert(const ConvertOptions& options) {
  TerminalSettings settings;
  settings.imageFormat = formatNames().at(options.format);
  settings.compressionLevel = options.level;
  TerminalSink terminal(settings, stderr);

  const std::string outputNative =
      absoluteNativePath(options.outputDirectory.empty() ? "." : options.outputDirectory);
  std::vector<std::string> paths;
  for (const std::string& file : options.files) paths.push_back(absoluteInternalPath(file));
  std::vector<const char*> pathTexts;
  for (const std::string& path : paths) pathTexts.push_back(path.c_str());

  JobRequest* request = prepareJobRequest(absoluteInternalPath(outputNative).c_str(), nullptr);
  if (request == nullptr || !fileListFromPaths(&request->files, pathTexts.data(),
                                               static_cast<uint32_t>(pathTexts.size()))) {
    destroyJobRequest(request);
    std::fprintf(stderr, "miroha: out of memory\n");
    return 1;
  }
  terminal.bind(request->sink);
  installInterruptHandler();
  runConversionJob(request);  // frees the request

  std::printf("%u of %zu file(s) done, %u file(s) written below %s\n", terminal.doneFiles(),
              options.files.size(), terminal.written(), outputNative.c_str());
  if (interruptRequested()) {
    std::fprintf(stderr, "miroha: interrupted; the files written so far stay\n");
    return 130;
  }
  return terminal.loggedLines() == 0 ? 0 : 1;
}

}  // namespace miroha::cli
