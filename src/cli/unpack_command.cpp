#include "cli/unpack_command.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <utility>

#include "cli/display.h"
#include "cli/input_check.h"
#include "i18n/localization.h"
#include "cli/manifest.h"
#include "cli/manifest_builder.h"
#include "cli/messages.h"
#include "cli/paths.h"
#include "cli/terminal_sink.h"
#include "walk/entry_walk.h"
#include "formats/pak/pak.h"
#include "io/atomic_file.h"
#include "io/path_manager.h"
#include "io/text.h"
#include "job/job.h"
#include "platform/encoding.h"
#include "platform/file_system.h"

namespace miroha::cli {
namespace {

// As for output files: the manifest's name with up to nine underscores before it.
constexpr int kManifestNameVariants = 10;

// The entries of archives go to the storedEntry step; with --nested an entry
// that is an archive itself is unpacked below a subdirectory first.
constexpr ContentStep kNestedSteps[] = {ContentStep::nestedArchive, ContentStep::storedEntry};
constexpr ContentStep kStoredSteps[] = {ContentStep::storedEntry};

// Writes each archive's manifest, built from what the walk reports, once
// the archive's walk has ended.
class ManifestRecorder final : public ManifestBuilder {
 public:
  ManifestRecorder(TerminalSink& terminal, bool verbose) : terminal_(terminal), verbose_(verbose) {}

  uint32_t failures() const { return failures_; }

 protected:
  void entryWritten(const std::string& path) override {
    if (verbose_) {
      std::printf("%s\n", escapeForDisplay(path).c_str());
      std::fflush(stdout);
    }
  }
  void archiveDone(const Manifest& manifest) override {
    // An interrupted walk left entries out: its manifest would rebuild a
    // smaller archive without a word.
    if (!interruptRequested()) writeManifest(manifest);
  }

 private:
  // DIR/<directory>.manifest.json, or the first free name with underscores
  // before it; never replacing anything.
  void writeManifest(const Manifest& manifest) {
    const std::string text = manifestToJson(manifest);
    std::string shown;
    for (int underscores = 0; underscores < kManifestNameVariants; ++underscores) {
      const std::string name =
          std::string(static_cast<size_t>(underscores), '_') + manifestFileName(manifest);
      const std::string path = baseDirectory() + platform::toInternal(name.c_str());
      shown = platform::toNative(path.c_str());
      platform::clearLastSystemError();
      AtomicFilePtr file = AtomicFile::create(path.c_str(), false);
      if (file == nullptr ||
          !writeExactly(file.get(), text.data(), static_cast<uint32_t>(text.size()))) {
        break;
      }
      switch (file->commit(false, nullptr)) {
        case AtomicFile::Commit::done:
          if (verbose_) {
            std::printf("%s\n", escapeForDisplay(name).c_str());
            std::fflush(stdout);
          }
          return;
        case AtomicFile::Commit::exists:
          continue;
        case AtomicFile::Commit::failed:
          break;
      }
      break;
    }
    const int32_t reason = platform::lastSystemError();
    terminal_.ownLine(formatMessage("cli.unpack.manifest-failed",
                                    {shown, systemReason(reason != 0 ? reason : EEXIST)}));
    ++failures_;
  }

  TerminalSink& terminal_;
  bool verbose_;
  uint32_t failures_ = 0;
};

}  // namespace

CLI::App* addUnpackCommand(CLI::App& app, UnpackOptions& options) {
  CLI::App* command = app.add_subcommand(
      "unpack", "Write the entries of PAK archives unchanged, with a manifest for pack");
  command
      ->add_option(
          "-o,--output", options.outputDirectory,
          "Directory the entries and manifests go below, created when missing (default: the "
          "current directory)")
      ->type_name("DIR");
  command->add_flag("--nested", options.nested,
                    "Unpack nested archives into subdirectories too (default: keep them as files)");
  addVerbosityOptions(command, options.verbosity);
  addTextOptions(command, options.text);
  command->add_option("FILE", options.files, "Archives to unpack, in order")
      ->type_name("")
      ->required();
  return command;
}

int runUnpack(const CLI::App&, const UnpackOptions& options) {
  OutputOptions outputOptions;
  if (std::string problem; !textOptionsFrom(options.text, &outputOptions.text, &problem)) {
    return usageError("miroha unpack", problem);
  }
  TerminalSettings settings;
  settings.showProgress = !options.verbosity.quiet;
  TerminalSink terminal(settings, stderr);

  const std::string outputGiven = options.outputDirectory.empty() ? "." : options.outputDirectory;
  if (const std::string problem = checkOutputDirectory(outputGiven); !problem.empty()) {
    printError(problem);
    return 1;
  }
  const std::string outputNative = absoluteNativePath(outputGiven);

  uint32_t refused = 0;
  const std::vector<std::string> paths = usableInputs(options.files, &refused);
  std::vector<const char*> pathTexts;
  for (const std::string& path : paths) pathTexts.push_back(path.c_str());

  ManifestRecorder recorder(terminal, options.verbosity.verbose);
  const ContentSteps archiveSteps = options.nested
                                        ? ContentSteps{kNestedSteps, std::size(kNestedSteps), true}
                                        : ContentSteps{kStoredSteps, std::size(kStoredSteps), true};
  const WalkRules rules{archiveSteps, {kStoredSteps, std::size(kStoredSteps), false}, &recorder};
  // Only archives are unpacked: a picture given directly is not taken.
  const std::vector<InputFormat> archives =
      formatsOfRole(standardInputFormats(), FormatRole::container);
  if (!paths.empty()) {
    JobRequestPtr request = prepareJobRequest(absoluteInternalPath(outputNative).c_str(), archives);
    if (request == nullptr || !fileListFromPaths(&request->files, pathTexts.data(),
                                                 static_cast<uint32_t>(pathTexts.size()))) {
      printError(translate("cli.out-of-memory"));
      return 1;
    }
    request->rules = &rules;
    request->options = outputOptions;
    terminal.bind(request->sink.get());
    installInterruptHandler();
    runConversionJob(std::move(request));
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
