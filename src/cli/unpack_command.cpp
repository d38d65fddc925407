#include "cli/unpack_command.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <utility>

#include "cli/display.h"
#include "cli/input_check.h"
#include "i18n/localization.h"
#include "cli/manifest.h"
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

constexpr char kManifestSuffix[] = ".manifest.json";
// As for output files: the manifest's name with up to nine underscores before it.
constexpr int kManifestNameVariants = 10;

// The entries of archives go to the storedEntry step; with --nested an entry
// that is an archive itself is unpacked below a subdirectory first.
constexpr ContentStep kNestedSteps[] = {ContentStep::nestedArchive, ContentStep::storedEntry};
constexpr ContentStep kStoredSteps[] = {ContentStep::storedEntry};

// `full` (internal) relative to `base` (internal, ending in a backslash), in
// native form without a trailing slash.
std::string relativeNative(const std::string& base, const std::string& full) {
  std::string relative = full.compare(0, base.size(), base) == 0 ? full.substr(base.size()) : full;
  if (!relative.empty() &&
      findLastChar(relative.c_str(), '\\') == static_cast<int32_t>(relative.size() - 1)) {
    relative.pop_back();
  }
  return platform::toNative(relative.c_str());
}

// Builds the manifest of each archive from what the walk reports, and writes
// it once the archive's walk has ended.
class ManifestRecorder final : public WalkObserver {
 public:
  ManifestRecorder(TerminalSink& terminal, bool verbose) : terminal_(terminal), verbose_(verbose) {}

  uint32_t failures() const { return failures_; }

  void sourceEntered(const EntrySource& source, const WalkContext& context) override {
    const PathManager& paths = *context.pathManager;
    base_ = paths.baseDirectory() != nullptr ? paths.baseDirectory() : "";
    Frame frame;
    frame.archive = dynamic_cast<const PakDecoder*>(&source);
    if (frame.archive != nullptr) {
      const PakStorage storage = frame.archive->storage();
      frame.manifest.archive.version = frame.archive->version();
      frame.manifest.archive.scrambleKey = storage.scrambleKey;
      frame.manifest.archive.packedIndex = storage.packedIndexSize != 0;
      frame.manifest.archive.dataAfterIndex = storage.dataAfterIndex();
      frame.manifest.archive.droppedEmptyRecords = storage.fileCount - frame.archive->entryCount();
    }
    const char* top = paths.currentDirectory();
    const char* subdirectory = paths.currentSubdirectory();
    frame.manifest.directory = relativeNative(
        "", std::string(top != nullptr ? top : "") + (subdirectory != nullptr ? subdirectory : ""));
    frame.manifest.archiveName = platform::toNative(source.sourceName());
    frames_.push_back(std::move(frame));
  }

  void entryWalked(const WalkedEntry& walked) override {
    if (frames_.empty()) return;
    Frame& frame = frames_.back();
    ManifestEntry entry;
    entry.index = walked.index;
    if (frame.archive != nullptr) entry.storedName = frame.archive->storedName(walked.index);
    // Version-4 records hold no time: what the walk gives is the archive's.
    if (frame.manifest.archive.version == 5 && walked.time != nullptr) entry.time = *walked.time;
    entry.size = walked.size;
    if (walked.written != nullptr) {
      entry.path = relativeNative(base_, walked.written);
      if (verbose_) {
        std::printf("%s\n", escapeForDisplay(*entry.path).c_str());
        std::fflush(stdout);
      }
    } else if (walked.walkedAsArchive && nested_.has_value()) {
      entry.path = nested_->manifest.directory;
      entry.archive = std::make_unique<ManifestArchive>(std::move(nested_->manifest.archive));
    }
    nested_.reset();
    frame.manifest.archive.entries.push_back(std::move(entry));
  }

  void sourceLeft(const EntrySource&) override {
    if (frames_.empty()) return;
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    if (!frames_.empty()) {
      nested_ = std::move(frame);
    } else if (!interruptRequested()) {
      // An interrupted walk left entries out: its manifest would rebuild a
      // smaller archive without a word.
      writeManifest(frame.manifest);
    }
  }

 private:
  struct Frame {
    const PakDecoder* archive = nullptr;
    Manifest manifest;
  };

  // DIR/<directory>.manifest.json, or the first free name with underscores
  // before it; never replacing anything.
  void writeManifest(const Manifest& manifest) {
    const std::string text = manifestToJson(manifest);
    std::string shown;
    for (int underscores = 0; underscores < kManifestNameVariants; ++underscores) {
      const std::string name =
          std::string(static_cast<size_t>(underscores), '_') + manifest.directory + kManifestSuffix;
      const std::string path = base_ + platform::toInternal(name.c_str());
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
  std::string base_;
  std::vector<Frame> frames_;
  std::optional<Frame> nested_;  // the nested archive whose walk just ended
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
  command->add_option("FILE", options.files, "Archives to unpack, in order")
      ->type_name("")
      ->required();
  return command;
}

int runUnpack(const CLI::App&, const UnpackOptions& options) {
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
