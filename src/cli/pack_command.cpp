#include "cli/pack_command.h"

#include <sys/stat.h>
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

#include "cli/common_options.h"
#include "cli/display.h"
#include "i18n/localization.h"
#include "cli/manifest.h"
#include "cli/messages.h"
#include "cli/pack_plan.h"
#include "cli/paths.h"
#include "cli/terminal_sink.h"
#include "io/atomic_file.h"
#include "platform/encoding.h"

namespace miroha::cli {
namespace {

constexpr char kCommandPath[] = "miroha pack";
// A manifest of an archive of a million entries takes some 300 MB; anything
// larger is not one.
constexpr std::streamoff kLargestManifest = std::streamoff{1} << 30;

// A key as decimal digits or hexadecimal after "0x", up to 32 bits.
std::optional<uint32_t> parseKey(const std::string& text) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  uint64_t value = 0;
  for (const char c : digits) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
  }
  if (value > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<uint32_t>(value);
}

std::string withReason(const std::string& path, int32_t reason) {
  return formatMessage("cli.log.with-reason", {path, systemReason(reason)});
}

// The manifest file read and checked; false after saying why.
bool readManifest(const std::string& given, const std::string& native, Manifest* manifest) {
  std::ifstream in(native, std::ios::binary);
  if (!in) {
    printError(withReason(given, errno != 0 ? errno : ENOENT));
    return false;
  }
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0 || size > kLargestManifest) {
    printError(formatMessage("cli.manifest.invalid", {given, "manifest"}));
    return false;
  }
  in.seekg(0);
  std::stringstream text;
  text << in.rdbuf();
  ManifestProblem problem;
  if (!manifestFromJson(text.str(), manifest, &problem)) {
    printError(formatMessage(problem.id, {given, problem.detail}));
    return false;
  }
  return true;
}

}  // namespace

CLI::App* addPackCommand(CLI::App& app, PackOptions& options) {
  CLI::App* command = app.add_subcommand("pack", translate("cli.help.pack"));
  command->add_option("-o,--output", options.output, translate("cli.help.pack.output"))
      ->type_name("OUT.pak");
  command->add_option("--version", options.version, translate("cli.help.pack.version"))
      ->type_name("4|5");
  command->add_option("--key", options.key, translate("cli.help.pack.key"))->type_name("K");
  command->add_flag("--plain-index", options.plainIndex, translate("cli.help.pack.plain-index"));
  command->add_flag("--fast", options.fast, translate("cli.help.fast"));
  command->add_option("--manifest", options.manifest, translate("cli.help.pack.manifest"))
      ->type_name("M");
  command->add_flag("--drop-missing", options.dropMissing,
                    translate("cli.help.pack.drop-missing"));
  command->add_flag("--force", options.force, translate("cli.help.pack.force"));
  command->add_option("DIR", options.directory, translate("cli.help.pack.directory"))
      ->type_name("")
      ->required();
  return command;
}

int runPack(const CLI::App& command, const PackOptions& options) {
  PackOverrides overrides;
  if (command.count("--key") != 0) {
    overrides.scrambleKey = parseKey(options.key);
    if (!overrides.scrambleKey.has_value()) {
      return usageError(kCommandPath, formatMessage("cli.usage.bad-key", {options.key}));
    }
  }
  if (command.count("--version") != 0) {
    if (options.version != "4" && options.version != "5") {
      return usageError(kCommandPath, formatMessage("cli.usage.bad-version", {options.version}));
    }
    overrides.version = options.version[0] - '0';
  }
  overrides.plainIndex = options.plainIndex;

  const std::string directory = absoluteNativePath(options.directory);
  struct stat info {};
  if (::stat(directory.c_str(), &info) != 0) {
    printError(withReason(options.directory, errno));
    return 1;
  }
  if (!S_ISDIR(info.st_mode)) {
    printError(withReason(options.directory, ENOTDIR));
    return 1;
  }
  const std::string output =
      options.output.empty() ? directory + ".pak" : absoluteNativePath(options.output);
  const std::string outputShown = options.output.empty() ? output : options.output;
  const bool outputExists = ::lstat(output.c_str(), &info) == 0;
  if (outputExists && !options.force) {
    printError(formatMessage("cli.output.exists", {outputShown}));
    return 1;
  }
  if (outputExists && S_ISDIR(info.st_mode)) {
    printError(withReason(outputShown, EISDIR));
    return 1;
  }

  Manifest manifest;
  if (!options.manifest.empty() &&
      !readManifest(options.manifest, absoluteNativePath(options.manifest), &manifest)) {
    return 1;
  }

  TerminalSettings settings;
  settings.showProgress = false;
  TerminalSink terminal(settings, stderr);

  PackRequest request;
  request.directory = directory;
  request.manifest = options.manifest.empty() ? "" : absoluteNativePath(options.manifest);
  request.dropMissing = options.dropMissing;
  if (outputExists) request.replacedOutput = output;
  PackPlanning planning;
  planPack(request, options.manifest.empty() ? nullptr : &manifest, overrides, &planning);
  for (const std::string& line : planning.lines) terminal.ownLine(line);
  if (planning.failed) return 1;

  const std::string outputPath = platform::toInternal(output.c_str());
  platform::clearLastSystemError();
  AtomicFilePtr file = AtomicFile::create(outputPath.c_str(), false);
  if (file == nullptr) {
    printError(formatMessage("cli.output.write-failed",
                             {outputShown, systemReason(platform::lastSystemError())}));
    return 1;
  }
  PackFailure failure;
  if (!buildPack(planning.plan, *file, options.fast ? LzssMode::fast : LzssMode::optimal,
                 &failure)) {
    if (!failure.ownLine.empty()) {
      terminal.ownLine(failure.ownLine);
    } else {
      terminal.logWorded(failure.message, platform::toInternal(failure.where.c_str()).c_str(),
                         failure.reason, failure.takesReason);
    }
    return 1;
  }
  platform::clearLastSystemError();
  switch (file->commit(options.force, nullptr)) {
    case AtomicFile::Commit::done:
      break;
    case AtomicFile::Commit::exists:
      printError(formatMessage("cli.output.exists", {outputShown}));
      return 1;
    case AtomicFile::Commit::failed:
      printError(formatMessage("cli.output.write-failed",
                               {outputShown, systemReason(platform::lastSystemError())}));
      return 1;
  }
  std::printf("%s\n", escapeForDisplay(
                          formatMessage("cli.pack.summary",
                                        {std::to_string(planning.plan.items.size()), outputShown}))
                          .c_str());
  std::fflush(stdout);
  return terminal.loggedLines() == 0 ? 0 : 1;
}

}  // namespace miroha::cli
