#include "cli/mount_command.h"

#include <CLI/CLI.hpp>
#include <dirent.h>
#include <malloc.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <functional>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/common_options.h"
#include "cli/display.h"
#include "cli/input_check.h"
#include "job/manifest.h"
#include "job/manifest_builder.h"
#include "cli/messages.h"
#include "cli/paths.h"
#include "cli/terminal_sink.h"
#include "core/task_pool.h"
#include "i18n/catalogue.h"
#include "i18n/log_line.h"
#include "mount/tree_builder.h"
#include "mount/file_content.h"
#include "mount/fuse_mount.h"
#include "mount/mount_tree.h"
#include "output/image_encoders.h"
#include "platform/clock.h"
#include "platform/encoding.h"

extern char** environ;

namespace miroha::cli {
namespace {

constexpr char kMountPath[] = "miroha mount";
constexpr char kFuseDevice[] = "/dev/fuse";
constexpr char kFusermount[] = "fusermount3";
// How long unmount waits for the process that served the mount to end.
constexpr int kServerExitWaitMs = 10000;

// Whether `program` is an executable file on PATH.
bool onPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::stringstream directories(path != nullptr ? path : "/usr/bin:/bin");
  std::string directory;
  while (std::getline(directories, directory, ':')) {
    if (directory.empty()) directory = ".";
    if (::access((directory + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// A mount point field of /proc/self/mountinfo with its octal escapes
// ("\040" for a space) undone.
std::string unescapeMountField(const std::string& field) {
  std::string text;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits = field.substr(i + 1, 3);
      if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
        text += static_cast<char>(std::stoi(digits, nullptr, 8));
        i += 3;
        continue;
      }
    }
    text += field[i];
  }
  return text;
}

// The directory as the mount table names it: links resolved where it can be.
std::string realDirectory(const std::string& directory) {
  char* resolved = ::realpath(directory.c_str(), nullptr);
  const std::string real = resolved != nullptr ? resolved : directory;
  std::free(resolved);
  return real;
}

// The file system type of what is mounted on `directory` (native, absolute),
// from /proc/self/mountinfo; "" when nothing is, "?" when the table cannot
// be read and the directory lies on another device than its parent.
std::string mountedType(const std::string& directory) {
  const std::string real = realDirectory(directory);
  std::ifstream table("/proc/self/mountinfo");
  std::string line, type;
  bool found = false;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    if (!(fields >> id >> parent >> device >> root >> point) || unescapeMountField(point) != real) {
      continue;
    }
    // The type follows the optional fields and their "-" separator; the
    // last mount on a point is the one seen there.
    std::string field;
    while (fields >> field && field != "-") {
    }
    fields >> type;
    found = true;
  }
  if (found) return type;
  if (table.is_open()) return "";
  struct stat self{}, above{};
  const bool apart = ::stat(real.c_str(), &self) == 0 &&
                     ::stat((real + "/..").c_str(), &above) == 0 &&
                     (self.st_dev != above.st_dev || self.st_ino == above.st_ino);
  return apart ? "?" : "";
}

bool isMountPoint(const std::string& directory) { return !mountedType(directory).empty(); }

// The abstract socket the process serving a mount on `directory` listens on
// while it runs: `unmount` connects to it and waits for it to close.
sockaddr_un serverAddress(const std::string& directory) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name =
      "miroha-mount-" + std::to_string(std::hash<std::string>{}(realDirectory(directory)));
  // sun_path[0] stays 0: a name in the abstract namespace, gone with its owner.
  std::memcpy(address.sun_path + 1, name.data(), std::min(name.size(), sizeof address.sun_path - 2));
  return address;
}
socklen_t serverAddressLength(const sockaddr_un& address) {
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 +
                                std::strlen(address.sun_path + 1));
}

// Listens on the mount's socket for as long as this process lives; -1 when
// it cannot (unmount then does not wait).
int listenAsServer(const std::string& directory) {
  const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (server < 0) return -1;
  const sockaddr_un address = serverAddress(directory);
  if (::bind(server, reinterpret_cast<const sockaddr*>(&address), serverAddressLength(address)) != 0 ||
      ::listen(server, 16) != 0) {
    ::close(server);
    return -1;
  }
  return server;
}

// The line for a mount point that cannot be used, or "".
std::string mountPointProblem(const std::string& given, const std::string& native) {
  struct stat status{};
  if (::stat(native.c_str(), &status) != 0) {
    const int error = errno;
    if (error == ENOENT) return formatMessage("cli.mount.dir-missing", {given});
    if (error == ENOTCONN) return formatMessage("cli.mount.dir-mounted", {given});
    return formatMessage("cli.mount.dir-unusable", {given, systemReason(error)});
  }
  if (!S_ISDIR(status.st_mode)) return formatMessage("cli.mount.not-directory", {given});
  if (isMountPoint(native)) return formatMessage("cli.mount.dir-mounted", {given});
  const int descriptor = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = descriptor >= 0 ? ::fdopendir(descriptor) : nullptr;
  if (listing == nullptr) {
    const int error = errno;
    if (descriptor >= 0) ::close(descriptor);
    return formatMessage("cli.mount.dir-unusable", {given, systemReason(error)});
  }
  bool empty = true;
  while (const dirent* entry = ::readdir(listing)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  ::closedir(listing);
  return empty ? "" : formatMessage("cli.mount.dir-not-empty", {given});
}

// The line when this process cannot mount at all, or "".
std::string fuseProblem() {
  struct stat status{};
  if (::stat(kFuseDevice, &status) != 0) return translate("cli.mount.no-fuse");
  if (::geteuid() == 0) {
    const int descriptor = ::open(kFuseDevice, O_RDWR | O_CLOEXEC);
    if (descriptor >= 0) {
      ::close(descriptor);
      return "";
    }
    const int error = errno;
    if (error == ENODEV || error == ENXIO || error == ENOENT) return translate("cli.mount.no-fuse");
    return translate("cli.mount.not-permitted");
  }
  // Other users mount through the set-user-ID fusermount3.
  return onPath(kFusermount) ? "" : translate("cli.mount.not-permitted");
}

// The mount's failures as lines: standard error while in the foreground,
// the system log once in the background.
class MountLines final : public mount::MountLog {
 public:
  void toSystemLog() {
    std::lock_guard<std::mutex> lock(mutex_);
    ::openlog("miroha", LOG_PID, LOG_USER);
    systemLog_ = true;
  }

  void entryFailed(const LogRecord& record) override {
    emit(i18n::logLine(record));
  }
  void archiveChanged(const std::string& file) override {
    emit(formatMessage("cli.mount.archive-changed", {file}));
  }
  void readFailed(const std::string& file, int error) override {
    emit(formatMessage("cli.mount.read-failed", {file, systemReason(error)}));
  }
  void sizeChanged(const std::string& file, uint64_t shown, uint64_t made) override {
    emit(formatMessage("cli.mount.size-changed",
                       {file, std::to_string(shown), std::to_string(made)}));
  }

 private:
  void emit(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string shown = escapeForDisplay(line);
    if (systemLog_) {
      ::syslog(LOG_ERR, "%s", shown.c_str());
    } else {
      std::fprintf(stderr, "%s\n", shown.c_str());
      std::fflush(stderr);
    }
  }

  std::mutex mutex_;
  bool systemLog_ = false;
};

// The manifest unpack would write beside a stored mount's entries.
class MountManifest final : public ManifestBuilder {
 public:
  bool done() const { return done_; }
  const std::string& name() const { return name_; }
  const std::string& text() const { return text_; }

 protected:
  void archiveDone(const Manifest& manifest) override {
    name_ = manifestFileName(manifest);
    text_ = manifestToJson(manifest);
    done_ = true;
  }

 private:
  bool done_ = false;
  std::string name_;
  std::string text_;
};

timespec now() {
  timespec time{};
  ::clock_gettime(CLOCK_REALTIME, &time);
  return time;
}

}  // namespace

bool parseByteSize(const std::string& text, uint64_t* bytes) {
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0 || digits > 15) return false;
  uint64_t value = std::stoull(text.substr(0, digits));
  std::string suffix = text.substr(digits);
  if (suffix.size() == 3 && (suffix.substr(1) == "iB")) suffix.resize(1);
  int shift = 0;
  if (suffix.empty()) {
    shift = 0;
  } else if (suffix.size() == 1) {
    const std::string units = "KMGT";
    const size_t unit = units.find(static_cast<char>(std::toupper(suffix[0])));
    if (unit == std::string::npos) return false;
    shift = 10 * static_cast<int>(unit + 1);
  } else {
    return false;
  }
  if (value == 0 || value > (~uint64_t{0} >> shift)) return false;
  *bytes = value << shift;
  return true;
}

CLI::App* addMountCommand(CLI::App& app, MountOptions& options) {
  CLI::App* command = app.add_subcommand("mount", translate("cli.help.mount"));
  command->add_option("-f,--format", options.format, formatOptionHelp("cli.help.mount.format"))
      ->type_name("FORMAT");
  command->add_option("-l,--level", options.level, levelOptionHelp("cli.help.convert.level"))
      ->type_name("N");
  command->add_option("-j,--jobs", options.jobs, translate("cli.help.mount.jobs"))
      ->type_name("N");
  command->add_option("--cache-size", options.cacheSize, translate("cli.help.mount.cache-size"))
      ->type_name("SIZE");
  command->add_option("--memory", options.memory, translate("cli.help.memory"))->type_name("SIZE");
  addTextOptions(command, options.text);
  command->add_flag("--stored", options.stored, translate("cli.help.mount.stored"));
  command->add_flag("--foreground", options.foreground, translate("cli.help.mount.foreground"));
  command->add_option("ARCHIVE", options.archive, translate("cli.help.mount.archive"))
      ->type_name("")
      ->required();
  command->add_option("DIR", options.directory, translate("cli.help.mount.directory"))
      ->type_name("")
      ->required();
  return command;
}

int runMount(const CLI::App&, const MountOptions& options) {
  OutputOptions output;
  if (!chooseImageFormat(options.format, &output)) {
    return usageError(kMountPath, unknownFormatText(options.format));
  }
  const int32_t level = parseCompressionLevel(options.level);
  if (level < 0) {
    return usageError(kMountPath, badLevelText(options.level));
  }
  output.compressionLevel = level;
  if (std::string problem; !textOptionsFrom(options.text, &output.text, &problem)) {
    return usageError(kMountPath, problem);
  }
  uint64_t cacheSize = 0;
  if (!parseByteSize(options.cacheSize, &cacheSize)) {
    return usageError(kMountPath, formatMessage("cli.mount.bad-cache-size", {options.cacheSize}));
  }
  uint64_t memoryBudget = 0;
  if (!parseMemorySize(options.memory, &memoryBudget)) {
    return usageError(kMountPath, formatMessage("cli.usage.bad-memory", {options.memory}));
  }

  if (const std::string problem = checkInput(options.archive); !problem.empty()) {
    printError(problem);
    return 1;
  }
  const std::string archive = absoluteNativePath(options.archive);
  const std::string directory = absoluteNativePath(options.directory);
  if (const std::string problem = mountPointProblem(options.directory, directory);
      !problem.empty()) {
    printError(problem);
    return 1;
  }
  if (const std::string problem = fuseProblem(); !problem.empty()) {
    printError(problem);
    return 1;
  }

  mount::ArchiveFile file;
  if (!file.open(archive)) {
    printError(formatMessage("cli.log.with-reason", {options.archive, systemReason(errno)}));
    return 1;
  }
  // Every PNG carries the time of the mount, as if converted then, so that
  // one made again after it left the cache has the same bytes.
  const timespec mountedAt = now();
  platform::setFixedCalendarTime(mountedAt.tv_sec);

  mount::MountTreeSettings settings;
  settings.archive = platform::toInternal(archive.c_str());
  settings.baseDirectory = platform::toInternal(directory.c_str());
  settings.options = output;
  settings.stored = options.stored;
  settings.now = mountedAt;
  settings.workers = options.jobs != 0 ? options.jobs : onlineProcessors();
  settings.memoryBudget = memoryBudget;
  MountManifest manifest;
  if (options.stored) settings.observer = &manifest;
  TerminalSettings terminalSettings;
  TerminalSink terminal(terminalSettings, stderr);
  mount::MountTree tree;
  const bool taken = mount::buildMountTree(settings, &terminal, &tree);
  // The job has said why (an unsupported file, a damaged archive).
  if (!taken) return 1;
  if (manifest.done()) {
    mount::FileRecipe recipe;
    recipe.kind = mount::ContentKind::text;
    recipe.text = manifest.text();
    const uint64_t size = recipe.text.size();
    tree.addFile(manifest.name(), size, mountedAt, std::move(recipe), mountedAt);
  }
  tree.seal();
  // What the walk freed goes back to the system before the process serves
  // for hours.
  ::malloc_trim(0);
  if (!file.unchanged()) {
    printError(formatMessage("cli.mount.archive-changed", {options.archive}));
    return 1;
  }

  MountLines lines;
  mount::FilesystemSettings filesystem;
  filesystem.options = output;
  filesystem.cacheSize = cacheSize;
  filesystem.memoryBudget = memoryBudget;
  filesystem.workers = options.jobs != 0 ? options.jobs : onlineProcessors();
  filesystem.owner = ::getuid();
  filesystem.group = ::getgid();
  mount::FuseMount fuse(tree, file, filesystem, lines);
  std::string detail;
  switch (fuse.mount(directory, &detail)) {
    case mount::FuseMount::Failure::none:
      break;
    case mount::FuseMount::Failure::noDevice:
      printError(translate("cli.mount.no-fuse"));
      return 1;
    case mount::FuseMount::Failure::notPermitted:
      printError(translate("cli.mount.not-permitted"));
      return 1;
    case mount::FuseMount::Failure::other:
      printError(formatMessage("cli.mount.failed",
                               {options.directory, detail.empty() ? systemReason(EIO) : detail}));
      return 1;
  }
  // Listening before going into the background: the process that goes on
  // keeps the socket, and an unmount right after mount returns finds it.
  const int server = listenAsServer(directory);
  if (!options.foreground) {
    std::fflush(stdout);
    std::fflush(stderr);
    if (!mount::FuseMount::detach()) return 1;
    lines.toSystemLog();
  }
  // The socket stays open until the process ends, which is what unmount
  // waits for.
  (void)server;
  return fuse.serve();
}

CLI::App* addUnmountCommand(CLI::App& app, UnmountOptions& options) {
  CLI::App* command = app.add_subcommand("unmount", translate("cli.help.unmount"));
  command->add_option("DIR", options.directory, translate("cli.help.unmount.directory"))
      ->type_name("")
      ->required();
  return command;
}

int runUnmount(const CLI::App&, const UnmountOptions& options) {
  const std::string directory = absoluteNativePath(options.directory);
  struct stat status{};
  if (::stat(directory.c_str(), &status) != 0 && errno == ENOENT) {
    printError(formatMessage("cli.mount.dir-missing", {options.directory}));
    return 1;
  }
  if (mountedType(directory) != mount::FuseMount::kType) {
    printError(formatMessage("cli.unmount.not-mounted", {options.directory}));
    return 1;
  }
  // Connected to the serving process, to wait for its end; a mount whose
  // process is gone is only taken down.
  int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = serverAddress(directory);
  if (server >= 0 &&
      ::connect(server, reinterpret_cast<const sockaddr*>(&address), serverAddressLength(address)) != 0) {
    ::close(server);
    server = -1;
  }
  if (::umount2(directory.c_str(), 0) != 0) {
    const int error = errno;
    if (error == EBUSY) {
      if (server >= 0) ::close(server);
      printError(formatMessage("cli.unmount.busy", {options.directory}));
      return 1;
    }
    // Users other than root unmount through fusermount3.
    pid_t child = -1;
    const char* arguments[] = {kFusermount, "-u", "-q", directory.c_str(), nullptr};
    int exit = 0;
    const bool ran =
        ::posix_spawnp(&child, kFusermount, nullptr, nullptr, const_cast<char**>(arguments),
                       environ) == 0 &&
        ::waitpid(child, &exit, 0) == child && WIFEXITED(exit) && WEXITSTATUS(exit) == 0;
    if (!ran) {
      if (server >= 0) ::close(server);
      printError(formatMessage("cli.unmount.failed", {options.directory, systemReason(error)}));
      return 1;
    }
  }
  if (server >= 0) {
    // The socket closes when the process that listens on it ends.
    pollfd wait{server, POLLIN, 0};
    ::poll(&wait, 1, kServerExitWaitMs);
    ::close(server);
  }
  return 0;
}

}  // namespace miroha::cli
