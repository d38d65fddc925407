#include "cli/unpack_command.h"

#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <cstdio>
#include <optional>
#include <utility>

#include "cli/display.h"
#include "cli/input_check.h"
#include "cli/json_events.h"
#include "i18n/localization.h"
#include "job/manifest.h"
#include "job/manifest_builder.h"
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
// The hidden directory of a replacing unpack: this prefix, the process id,
// '-' and six characters of mkdtemp.
constexpr char kHiddenUnpackPrefix[] = ".miroha-unpack-";

// The entries of archives go to the storedEntry step; with --nested an entry
// that is an archive itself is unpacked below a subdirectory first.
constexpr ContentStep kNestedSteps[] = {ContentStep::nestedArchive, ContentStep::storedEntry};
constexpr ContentStep kStoredSteps[] = {ContentStep::storedEntry};

// What an unpack of the archive at `path` (internal) makes in the output
// directory: its directory (the file's name with every '.' made '_', as the
// output tree names it) and its manifest, native names.
struct UnpackTarget {
  std::string directory;
  std::string manifest;
};
UnpackTarget targetOf(const std::string& path) {
  std::string name = path.substr(static_cast<size_t>(findLastChar(path.c_str(), '\\') + 1));
  for (char& c : name) {
    if (c == '.') c = '_';
  }
  const std::string directory = platform::toNative(name.c_str());
  return {directory, directory + kManifestSuffix};
}

bool present(const std::string& directory, const std::string& name) {
  struct stat info {};
  return ::lstat((directory + "/" + name).c_str(), &info) == 0;
}

// Moves what the unpack made in `made` (the hidden directory) into
// `output`: a directory there already is exchanged with the new one, so that
// it lands in the hidden directory and goes with it; a manifest is replaced.
bool moveInto(const std::string& made, const std::string& output, const UnpackTarget& target,
              std::string* problem) {
  const auto fail = [&](const std::string& name, int reason) {
    *problem = formatMessage("cli.output.write-failed", {output + "/" + name, systemReason(reason)});
    return false;
  };
  if (present(made, target.directory)) {
    const std::string from = made + "/" + target.directory;
    const std::string to = output + "/" + target.directory;
    const int exchanged = present(output, target.directory)
                              ? ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                                            RENAME_EXCHANGE)
                              : ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                                            RENAME_NOREPLACE);
    if (exchanged != 0) return fail(target.directory, errno);
  }
  if (present(made, target.manifest) &&
      ::rename((made + "/" + target.manifest).c_str(), (output + "/" + target.manifest).c_str()) !=
          0) {
    return fail(target.manifest, errno);
  }
  return true;
}

// Writes each archive's manifest, built from what the walk reports, once
// the archive's walk has ended.
class ManifestRecorder final : public ManifestBuilder {
 public:
  // `replace`: a manifest there already is replaced (--skip-existing
  // finishes the unpack it describes).
  // `shownDirectory`: the output directory as lines name it (native), also
  // where a replacing unpack is first made in a hidden directory: the
  // manifest is named where it is meant to go.
  // `events` (optional) gets a record of each manifest written.
  ManifestRecorder(TerminalSink& terminal, JsonEvents* events, bool verbose, bool replace,
                   std::string shownDirectory)
      : terminal_(terminal),
        events_(events),
        verbose_(verbose),
        replace_(replace),
        shownDirectory_(std::move(shownDirectory)) {}

  uint32_t failures() const { return failures_; }

 protected:
  void entryWritten(const std::string& path) override {
    if (verbose_) {
      std::printf("%s\n", escapeForDisplay(path).c_str());
      std::fflush(stdout);
    }
  }
  void archiveDone(const Manifest& manifest) override {
    if (unwrittenEntries() > 0) {
      // The manifest is written last and only when every entry is in its
      // file: one beside a tree with entries missing would pack a different
      // archive.
      const std::string name = manifestFileName(manifest);
      terminal_.ownLine(
          formatCounted("cli.unpack.manifest-incomplete", unwrittenEntries(),
                        {shownDirectory_ + "/" + name, std::to_string(unwrittenEntries())}));
      ++failures_;
      return;
    }
    // An interrupted walk left entries out: its manifest would rebuild a
    // smaller archive without a word.
    if (!interruptRequested()) writeManifest(manifest);
  }

 private:
  // DIR/<directory>.manifest.json, or the first free name with underscores
  // before it; never replacing anything unless asked to.
  void writeManifest(const Manifest& manifest) {
    const ManifestFile file = writeManifestFile(baseDirectory(), manifest, replace_);
    if (file.written) {
      if (events_ != nullptr) {
        events_->manifest((baseDirectory() + platform::toInternal(file.name.c_str())).c_str());
      }
      if (verbose_) {
        std::printf("%s\n", escapeForDisplay(file.name).c_str());
        std::fflush(stdout);
      }
      return;
    }
    terminal_.ownLine(formatMessage("cli.unpack.manifest-failed",
                                    {shownDirectory_ + "/" + file.name, systemReason(file.error)}));
    ++failures_;
  }

  TerminalSink& terminal_;
  JsonEvents* events_;
  bool verbose_;
  bool replace_;
  std::string shownDirectory_;
  uint32_t failures_ = 0;
};

}  // namespace

CLI::App* addUnpackCommand(CLI::App& app, UnpackOptions& options) {
  CLI::App* command = app.add_subcommand("unpack", translate("cli.help.unpack"));
  command->add_option("-o,--output", options.outputDirectory, translate("cli.help.unpack.output"))
      ->type_name("DIR");
  command->add_flag("--nested", options.nested, translate("cli.help.unpack.nested"));
  CLI::Option* force =
      command->add_flag("--force", options.force, translate("cli.help.unpack.force"));
  command->add_flag("--skip-existing", options.skipExisting, translate("cli.help.unpack.skip-existing"))
      ->excludes(force);
  addVerbosityOptions(command, options.verbosity);
  addJsonEventsOption(command, &options.json);
  addTextOptions(command, options.text);
  command->add_option("FILE", options.files, translate("cli.help.unpack.files"))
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
  // --json -q leaves standard error silent.
  settings.showLog = !(options.json && options.verbosity.quiet);
  std::unique_ptr<JsonEvents> events =
      options.json ? std::make_unique<JsonEvents>(settings, stderr, stdout) : nullptr;
  std::unique_ptr<TerminalSink> plain =
      options.json ? nullptr : std::make_unique<TerminalSink>(settings, stderr);
  TerminalSink& terminal = events != nullptr ? *events : *plain;

  const std::string outputGiven = options.outputDirectory.empty() ? "." : options.outputDirectory;
  if (const std::string problem = checkOutputDirectory(outputGiven); !problem.empty()) {
    printError(problem);
    return 1;
  }
  const std::string outputNative = absoluteNativePath(outputGiven);

  uint32_t refused = 0;
  if (events != nullptr) events->start("unpack", options.files.size());
  // Every end after the first record: the interrupt and the summary records
  // go before the exit status.
  const auto finish = [&](int status) {
    if (interruptRequested()) {
      status = settings.showLog ? reportInterrupt(terminal, options.files.size())
                                : interruptExitStatus();
      if (events != nullptr) events->interrupt(status - 128, options.files.size());
    }
    if (events != nullptr) events->summary(options.files.size(), refused, status);
    return status;
  };
  StandardInput standardInput;
  std::vector<std::string> paths;
  // What an earlier unpack left is never mixed with a new one without being
  // asked: refused, replaced whole, or finished.
  std::vector<UnpackTarget> replaced;
  // Before standard input is copied, which may wait for its writer.
  installInterruptHandler();
  for (std::string& path : usableInputs(options.files, &refused, standardInput)) {
    const UnpackTarget target = targetOf(path);
    const bool earlier =
        present(outputNative, target.directory) || present(outputNative, target.manifest);
    if (earlier && !options.force && !options.skipExisting) {
      printError(formatMessage("cli.unpack.earlier",
                               {outputGiven + "/" + (present(outputNative, target.directory)
                                                         ? target.directory
                                                         : target.manifest)}));
      ++refused;
      continue;
    }
    if (earlier && options.force) replaced.push_back(target);
    paths.push_back(std::move(path));
  }
  if (interruptRequested()) return finish(1);
  std::vector<const char*> pathTexts;
  for (const std::string& path : paths) pathTexts.push_back(path.c_str());

  // What replacing unpacks killed on the way left behind goes first.
  platform::removeStaleHiddenDirectories(outputNative.c_str(), kHiddenUnpackPrefix);
  // A replacing unpack is made in a hidden directory of its own first, named
  // with the process id so that a later run can tell whether it is still
  // being written.
  std::string made;
  if (!replaced.empty()) {
    std::string pattern =
        outputNative + "/" + kHiddenUnpackPrefix + std::to_string(::getpid()) + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      printError(formatMessage("cli.output.cannot-create", {outputGiven, systemReason(errno)}));
      return finish(1);
    }
    made = pattern;
    // The records name where the files go once the unpack is complete.
    if (events != nullptr) events->reportBelow(made, outputNative);
    // A second interrupt, which ends the program at once, takes it along.
    removeOnAbruptExit(made);
  }
  const std::string base = made.empty() ? outputNative : made;

  ManifestRecorder recorder(terminal, events.get(), options.verbosity.verbose && !options.json,
                            options.skipExisting, outputNative);
  const ContentSteps archiveSteps = options.nested
                                        ? ContentSteps{kNestedSteps, std::size(kNestedSteps), true}
                                        : ContentSteps{kStoredSteps, std::size(kStoredSteps), true};
  const WalkRules rules{archiveSteps, {kStoredSteps, std::size(kStoredSteps), false}, &recorder};
  // Only archives are unpacked: a picture given directly is not taken.
  const std::vector<InputFormat> archives =
      formatsOfRole(standardInputFormats(), FormatRole::container);
  if (!paths.empty()) {
    JobRequestPtr request = prepareJobRequest(absoluteInternalPath(base).c_str(), archives);
    if (request == nullptr || !fileListFromPaths(&request->files, pathTexts.data(),
                                                 static_cast<uint32_t>(pathTexts.size()))) {
      printError(translate("cli.out-of-memory"));
      return 1;
    }
    request->rules = &rules;
    request->options = outputOptions;
    request->outputMode = options.skipExisting ? OutputMode::skipExisting : OutputMode::write;
    request->sink = &terminal;
    runConversionJob(std::move(request));
  }

  if (!made.empty()) {
    // Only a complete unpack replaces the earlier one.
    bool complete = !interruptRequested() && terminal.loggedLines() == 0 && recorder.failures() == 0;
    if (complete) {
      for (const std::string& path : paths) {
        std::string problem;
        if (!moveInto(made, outputNative, targetOf(path), &problem)) {
          printError(problem);
          complete = false;
          break;
        }
      }
    }
    if (!complete) {
      for (const UnpackTarget& target : replaced) {
        printError(formatMessage("cli.unpack.kept-earlier", {outputGiven + "/" + target.directory}));
      }
    }
    std::error_code ignored;
    std::filesystem::remove_all(made, ignored);
    forgetOnAbruptExit(made);
    if (!complete) {
      if (!interruptRequested()) return finish(1);
      // The interrupt's own line is the terminal's only word on it here.
      if (events != nullptr) {
        events->interrupt(interruptExitStatus() - 128, options.files.size());
        events->summary(options.files.size(), refused, interruptExitStatus());
      }
      return interruptExitStatus();
    }
  }

  if (!options.verbosity.quiet) {
    printSummary(terminal, options.files.size(), outputNative, options.json ? stderr : stdout);
  }
  return finish(terminal.loggedLines() == 0 && refused == 0 ? 0 : 1);
}

}  // namespace miroha::cli
