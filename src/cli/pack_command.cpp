/*
 * Checks the command line, reads an optional manifest and hands both to planPack, then streams the
 * planned archive into an unnamed file that gets its name only once it is complete. Overrides hold
 * only what the user gave, so values from a manifest survive unless an option replaces them.
 * Problems found before the sinks exist are printed and returned directly; from then on each
 * return goes through finish, so a --json run ends with its summary record. Planning comes before
 * the output is created, and the events for packed files follow the commit.
 */
#include "cli/pack_command.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <utility>

#include "cli/common_options.h"
#include "cli/display.h"
#include "i18n/localization.h"
#include "job/manifest.h"
#include "cli/messages.h"
#include "cli/pack_plan.h"
#include "cli/paths.h"
#include "cli/json_events.h"
#include "cli/terminal_sink.h"
#include "io/atomic_file.h"
#include "platform/encoding.h"

namespace miroha::cli {
namespace {

constexpr char kCommandPath[] = "miroha pack";

// A key as decimal digits or hexadecimal after "0x", up to 32 bits.
std::optional<uint32_t> parseKey(const std::string& text) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  // Ten digits are enough for 4294967295, and even ten hexadecimal digits stay below 2^40, so the
  // 64-bit sum cannot overflow before the range check. Leading zeros count towards the ten.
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
  // Ten digits can still exceed 32 bits: "4294967296" is refused here, not wrapped to 0.
  if (value > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<uint32_t>(value);
}

std::string withReason(const std::string& path, int32_t reason) {
  return formatMessage("cli.log.with-reason", {path, systemReason(reason)});
}

// Where the manifest came from: a file (device, inode), or standard input.
struct ManifestOrigin {
  // Empty when the input is not a regular file. planPack leaves the file with this identity out of
  // the tree, so a manifest redirected to standard input from inside the tree is not packed
  // either.
  std::optional<std::pair<uint64_t, uint64_t>> file;
};

// Reads the manifest's text from `descriptor`, waiting where a descriptor
// left non-blocking has nothing yet; false after saying why.
bool readBounded(int descriptor, const std::string& given, std::string* text) {
  int error = 0;
  // Returns what read() gave, 0 at the end of the input included. Only "nothing yet" is handled
  // here: poll waits without a time limit and the read is tried again, so poll's own result is not
  // needed.
  const auto read = [descriptor](char* buffer, size_t size) -> long {
    for (;;) {
      const ssize_t got = ::read(descriptor, buffer, size);
      if (got >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return got;
      pollfd wait{descriptor, POLLIN, 0};
      ::poll(&wait, 1, -1);
    }
  };
  // The limit is passed on as well as checked by readManifest, because a pipe has no size to check
  // beforehand and a regular file can grow after it was measured.
  switch (readManifestText(read, kLargestManifest, text, &error)) {
    case ManifestRead::ok:
      return true;
    case ManifestRead::tooLarge:
      printError(formatMessage("cli.manifest.too-large", {given, std::to_string(kLargestManifest)}));
      return false;
    case ManifestRead::failed:
      printError(withReason(given, error));
      return false;
  }
  return false;
}

// The manifest read and checked; false after saying why. It is read from a
// regular file, or from standard input for "-" (a pipe, a terminal, whatever
// that is): a FIFO, a device or a directory named as the manifest is refused
// before anything is read from it, and no manifest may be larger than
// kLargestManifest.
bool readManifest(const std::string& given, const std::string& native, Manifest* manifest,
                  ManifestOrigin* origin) {
  const bool standardInput = given == "-";
  int descriptor = STDIN_FILENO;
  if (!standardInput) {
    // Without O_NONBLOCK opening a FIFO waits for a writer.
    descriptor = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
      printError(withReason(given, errno));
      return false;
    }
  }
  struct stat info {};
  // The open descriptor is examined, not the path, so kind, size and identity belong to the very
  // file that is read even if the path is replaced meanwhile.
  const bool known = ::fstat(descriptor, &info) == 0;
  // Closes only what was opened here; standard input belongs to the process. Messages that use
  // errno are printed before this runs, since close may change it.
  const auto done = [&](bool result) {
    if (!standardInput) ::close(descriptor);
    return result;
  };
  if (!known) {
    printError(withReason(given, errno));
    return done(false);
  }
  if (!standardInput && !S_ISREG(info.st_mode)) {
    printError(formatMessage("cli.manifest.not-regular", {given}));
    return done(false);
  }
  if (S_ISREG(info.st_mode)) {
    origin->file = std::make_pair(static_cast<uint64_t>(info.st_dev),
                                  static_cast<uint64_t>(info.st_ino));
  }
  // The flag was needed only for opening. Standard input keeps its flags, because they may be
  // shared with other processes; readBounded copes with a non-blocking one instead.
  if (!standardInput) {
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags >= 0) ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
  }
  if (S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) > kLargestManifest) {
    printError(formatMessage("cli.manifest.too-large", {given, std::to_string(kLargestManifest)}));
    return done(false);
  }
  std::string text;
  if (!readBounded(descriptor, given, &text)) return done(false);
  ManifestProblem problem;
  if (!manifestFromJson(text, manifest, &problem)) {
    printError(formatMessage(problem.id, {given, problem.detail}));
    return done(false);
  }
  return done(true);
}

}  // namespace

// The parser keeps references to the fields of `options`, so that object must outlive parsing.
// Values are stored as text here and checked in runPack.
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
  command->add_flag("-v,--verbose", options.verbose, translate("cli.help.pack.verbose"));
  addJsonEventsOption(command, &options.json, "cli.help.pack.json");
  command->add_option("DIR", options.directory, translate("cli.help.pack.directory"))
      ->type_name("")
      ->required();
  return command;
}

int runPack(const CLI::App& command, const PackOptions& options) {
  PackOverrides overrides;
  // Asks whether the option was given, not whether its text is empty. Without it the override
  // stays unset and planPack keeps the manifest's key.
  if (command.count("--key") != 0) {
    overrides.scrambleKey = parseKey(options.key);
    if (!overrides.scrambleKey.has_value()) {
      return usageError(kCommandPath, formatMessage("cli.usage.bad-key", {options.key}));
    }
  }
  // The default "5" in PackOptions never becomes an override, so an archive rebuilt from a version
  // 4 manifest stays version 4 unless --version says otherwise.
  if (command.count("--version") != 0) {
    if (options.version != "4" && options.version != "5") {
      return usageError(kCommandPath, formatMessage("cli.usage.bad-version", {options.version}));
    }
    // The check above leaves a single digit, so '4' - '0' gives 4.
    overrides.version = options.version[0] - '0';
  }
  overrides.plainIndex = options.plainIndex;

  // Made absolute because the parent directory is later found by cutting at the last slash. stat
  // follows a link, so a link to a directory is accepted as DIR.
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
  // "/data/tree" gives "/data/tree.pak": beside the directory, not inside it.
  const std::string output =
      options.output.empty() ? directory + ".pak" : absoluteNativePath(options.output);
  const std::string outputShown = options.output.empty() ? output : options.output;
  // lstat also counts a dangling link as existing. From here `info` describes the output, no
  // longer the directory.
  const bool outputExists = ::lstat(output.c_str(), &info) == 0;
  if (outputExists && !options.force) {
    printError(formatMessage("cli.output.exists", {outputShown}));
    return 1;
  }
  // Reached only with --force, which replaces files but not a directory.
  if (outputExists && S_ISDIR(info.st_mode)) {
    printError(withReason(outputShown, EISDIR));
    return 1;
  }

  Manifest manifest;
  ManifestOrigin origin;
  const bool manifestFromInput = options.manifest == "-";
  if (!options.manifest.empty() &&
      !readManifest(options.manifest,
                    manifestFromInput ? "" : absoluteNativePath(options.manifest), &manifest,
                    &origin)) {
    return 1;
  }

  // Exactly one of the two sinks is made, and `terminal` refers to it, so the code below need not
  // ask which. Under --json stdout is handed to the events and plain lines go to stderr.
  TerminalSettings settings;
  settings.showProgress = false;
  std::unique_ptr<JsonEvents> events =
      options.json ? std::make_unique<JsonEvents>(settings, stderr, stdout) : nullptr;
  std::unique_ptr<TerminalSink> plain =
      options.json ? nullptr : std::make_unique<TerminalSink>(settings, stderr);
  TerminalSink& terminal = events != nullptr ? *events : *plain;
  if (events != nullptr) events->start("pack", 1);
  // A line of the command's own, recorded too under --json.
  const auto say = [&](const std::string& line) {
    terminal.ownLine(line);
    if (events != nullptr) events->recordLine(line);
  };
  // Every end from here: the summary record goes before the exit status.
  const auto finish = [&](int status, const PackPlanning* planning, uint64_t bytes) {
    if (events != nullptr) {
      events->packSummary(planning != nullptr ? planning->plan.items.size() : 0,
                          planning != nullptr ? planning->appended.size() : 0, bytes != 0, bytes,
                          status);
    }
    return status;
  };

  PackRequest request;
  request.directory = directory;
  if (manifestFromInput) {
    // As unpack writes it, beside the directory its paths begin with.
    const size_t slash = directory.find_last_of('/');
    // "/data/tree" gives "/data"; "/tree" has its only slash at 0, where the cut would leave an
    // empty string, so "/" is used.
    request.manifestDirectory = slash == 0 ? "/" : directory.substr(0, slash);
  } else if (!options.manifest.empty()) {
    request.manifest = absoluteNativePath(options.manifest);
  }
  request.manifestFile = origin.file;
  request.dropMissing = options.dropMissing;
  // Keeps an old archive lying inside the tree from being packed into its own replacement.
  if (outputExists) request.replacedOutput = output;
  PackPlanning planning;
  planPack(request, options.manifest.empty() ? nullptr : &manifest, overrides, &planning);
  // Lines are shown before the failure is tested: planning gathers its problems instead of
  // stopping at the first, and a plan that succeeds may still have reported skipped entries.
  for (const std::string& line : planning.lines) say(line);
  if (planning.failed) return finish(1, &planning, 0);

  const std::string outputPath = platform::toInternal(output.c_str());
  // Cleared so that a reason read after a failure comes from the call that follows, not from
  // earlier work such as planning.
  platform::clearLastSystemError();
  // Created without read access, as this file is only written; nested archives, which are read
  // back into their parent, ask for it.
  AtomicFilePtr file = AtomicFile::create(outputPath.c_str(), false);
  if (file == nullptr) {
    printError(formatMessage("cli.output.write-failed",
                             {outputShown, systemReason(platform::lastSystemError())}));
    return finish(1, &planning, 0);
  }
  PackFailure failure;
  if (!buildPack(planning.plan, *file, options.fast ? LzssMode::fast : LzssMode::optimal,
                 &failure)) {
    say(failure.ownLine);
    return finish(1, &planning, 0);
  }
  platform::clearLastSystemError();
  // OUT may have appeared while the archive was being built, so without --force the earlier lstat
  // does not settle it and `exists` is handled again.
  switch (file->commit(options.force, nullptr)) {
    case AtomicFile::Commit::done:
      break;
    case AtomicFile::Commit::exists:
      printError(formatMessage("cli.output.exists", {outputShown}));
      return finish(1, &planning, 0);
    case AtomicFile::Commit::failed:
      printError(formatMessage("cli.output.write-failed",
                               {outputShown, systemReason(platform::lastSystemError())}));
      return finish(1, &planning, 0);
  }
  uint64_t archiveBytes = 0;
  if (events != nullptr) {
    struct stat written {};
    if (::stat(output.c_str(), &written) == 0) archiveBytes = static_cast<uint64_t>(written.st_size);
    // Sent only after the commit, so no file is announced as packed into an archive that then
    // failed. Names are held in the internal encoding and converted for output.
    for (const PackItem& item : planning.plan.items) {
      events->packed(item.shown(), platform::toNative(item.name.c_str()), item.size);
    }
    events->packWritten(output, directory, archiveBytes);
  }
  // Files the manifest does not list join the archive: never without a word.
  if (options.verbose && events == nullptr) {
    for (const std::string& path : planning.appended) {
      std::printf("%s\n",
                  escapeForDisplay(formatMessage("cli.pack.appended-file", {path})).c_str());
    }
  }
  // Counts the top level only: a nested archive is one item however many files it holds, while
  // `appended` also includes files that joined nested archives.
  std::string summary = formatCounted("cli.pack.summary", planning.plan.items.size(),
                                      {std::to_string(planning.plan.items.size()), outputShown});
  if (!planning.appended.empty()) {
    summary = formatCounted("cli.pack.summary.appended", planning.appended.size(),
                            {summary, std::to_string(planning.appended.size())});
  }
  // Under --json stdout carries the event records, and a plain line among them would break a
  // reader parsing each line.
  std::FILE* summaryOut = events != nullptr ? stderr : stdout;
  std::fprintf(summaryOut, "%s\n", escapeForDisplay(summary).c_str());
  std::fflush(summaryOut);
  // The archive is in place by now, yet the status is 1 if lines were logged, for example about an
  // entry that was skipped.
  return finish(terminal.loggedLines() == 0 ? 0 : 1, &planning, archiveBytes);
}

}  // namespace miroha::cli
