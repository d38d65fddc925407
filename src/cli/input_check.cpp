#include "cli/input_check.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "cli/common_options.h"
#include "cli/messages.h"
#include "cli/paths.h"
#include "cli/terminal_sink.h"
#include "i18n/localization.h"
#include "platform/encoding.h"
#include "platform/file_system.h"

namespace miroha::cli {
namespace {

std::string withReason(const std::string& path, int32_t error) {
  return formatMessage("cli.log.with-reason", {path, systemReason(error)});
}

// The first directory on the way to `given` that is a symbolic link to
// nothing, as the user wrote it; empty when there is none.
std::string danglingLinkOn(const std::string& given) {
  // Searching from position 1 keeps a leading slash from giving an empty prefix: "/a/b" is tried
  // as "/a", then "/a/b". lstat looks at the link itself and stat follows it, so a link matches
  // only when its target cannot be reached.
  for (size_t slash = given.find('/', 1);; slash = given.find('/', slash + 1)) {
    const std::string prefix = given.substr(0, slash);
    struct stat info {};
    if (!prefix.empty() && ::lstat(prefix.c_str(), &info) == 0 && S_ISLNK(info.st_mode) &&
        ::stat(prefix.c_str(), &info) != 0) {
      return prefix;
    }
    if (slash == std::string::npos) return "";
  }
}

}  // namespace

std::string checkInput(const std::string& given) {
  const std::string native = absoluteNativePath(given);
  struct stat info {};
  // The kind is looked at before opening because opening a FIFO for reading would wait for a
  // writer.
  if (::stat(native.c_str(), &info) != 0) return withReason(given, errno);
  if (S_ISDIR(info.st_mode)) return withReason(given, EISDIR);
  // The same kinds the platform's open accepts: files and devices.
  if (!S_ISREG(info.st_mode) && !S_ISCHR(info.st_mode) && !S_ISBLK(info.st_mode)) {
    return formatMessage("cli.input.not-regular", {given});
  }
  platform::OpenFlags flags;
  flags.read = true;
  // Cleared so that the reason read after a failed open belongs to that open; if it is still 0,
  // the not-regular line is given.
  platform::clearLastSystemError();
  const int file = platform::openFile(absoluteInternalPath(given).c_str(), flags);
  if (file == platform::kInvalidFile) {
    const int32_t reason = platform::lastSystemError();
    return reason != 0 ? withReason(given, reason)
                       : formatMessage("cli.input.not-regular", {given});
  }
  platform::closeFile(file);
  return "";
}

std::string checkOutputDirectory(const std::string& given) {
  const std::string native = absoluteNativePath(given);
  struct stat info {};
  if (::stat(native.c_str(), &info) == 0) {
    if (!S_ISDIR(info.st_mode)) {
      return formatMessage("cli.output.cannot-create", {given, systemReason(ENOTDIR)});
    }
  } else {
    std::error_code error;
    std::filesystem::create_directories(native, error);
    if (error) {
      // A link to nothing on the way reads as "File exists": say what it is.
      if (const std::string dangling = danglingLinkOn(given); !dangling.empty()) {
        return formatMessage("cli.output.dangling-link", {given, dangling});
      }
      return formatMessage("cli.output.cannot-create", {given, systemReason(error.value())});
    }
  }
  if (::access(native.c_str(), W_OK | X_OK) != 0) {
    return formatMessage("cli.output.not-writable", {given, systemReason(errno)});
  }
  return "";
}

namespace {

// Reads standard input to its end into `copy`. The interrupt signals are
// blocked except while poll waits for input, so one that comes at any moment
// ends the wait at once instead of a read that would block until the writer
// sends more. 0 when all was read; -1 when interrupted; otherwise the errno
// of a failed read (positive) or, negated less one, of a failed write.
int spool(int copy) {
  sigset_t interrupts;
  sigemptyset(&interrupts);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interrupts, signal);
  sigset_t previous;
  ::sigprocmask(SIG_BLOCK, &interrupts, &previous);
  std::vector<char> buffer(1 << 16);
  int result = 0;
  while (result == 0) {
    if (interruptRequested()) {
      result = -1;
      break;
    }
    pollfd input{0, POLLIN, 0};
    if (::ppoll(&input, 1, nullptr, &previous) < 0) {
      if (errno != EINTR) result = errno;
      continue;
    }
    const ssize_t got = ::read(0, buffer.data(), buffer.size());
    if (got == 0) break;
    if (got < 0) {
      if (errno != EINTR && errno != EAGAIN) result = errno;
      continue;
    }
    for (ssize_t done = 0; done < got && result == 0;) {
      const ssize_t put = ::write(copy, buffer.data() + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) result = -2 - (put < 0 ? errno : ENOSPC);
      done += put;
    }
  }
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  return result;
}

}  // namespace

StandardInput::~StandardInput() {
  if (!directory_.empty()) forgetOnAbruptExit(directory_);
  if (!link_.empty()) ::unlink(link_.c_str());
  if (!directory_.empty()) ::rmdir(directory_.c_str());
  if (copy_ >= 0) ::close(copy_);
}

std::string StandardInput::path(std::string* problem) {
  if (!link_.empty()) return link_;
  if (failed_) {
    *problem = problem_;
    return "";
  }
  const auto failWith = [&](std::string line) {
    failed_ = true;
    problem_ = std::move(line);
    *problem = problem_;
    if (copy_ >= 0) ::close(copy_);
    copy_ = -1;
    if (!directory_.empty()) {
      ::unlink((directory_ + "/copy").c_str());
      ::rmdir(directory_.c_str());
      forgetOnAbruptExit(directory_);
    }
    directory_.clear();
    return std::string();
  };
  const auto fail = [&](const char* id, int reason) {
    return failWith(formatMessage(id, {systemReason(reason)}));
  };
  const char* temporary = std::getenv("TMPDIR");
  const std::string parent = temporary != nullptr && *temporary != '\0' ? temporary : "/tmp";
  std::string directory = parent + "/miroha-stdin-XXXXXX";
  if (::mkdtemp(directory.data()) == nullptr) {
    // The directory is the user's choice (or the system's): name it.
    return failWith(
        formatMessage("cli.input.stdin-spool-directory", {parent, systemReason(errno)}));
  }
  directory_ = directory;
  // A second interrupt ends the program at once: it takes the directory along.
  removeOnAbruptExit(directory_);

  struct stat info {};
  if (::fstat(0, &info) != 0) return fail("cli.input.stdin-failed", errno);
  std::string target = "/proc/self/fd/0";
  // What can be read where it is needs no copy.
  if (!(S_ISREG(info.st_mode) || S_ISBLK(info.st_mode)) || ::lseek(0, 0, SEEK_CUR) < 0) {
    copy_ = ::open(directory_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (copy_ < 0) {
      // Without unnamed files: a named one, unnamed at once.
      const std::string named = directory_ + "/copy";
      copy_ = ::open(named.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
      if (copy_ < 0) return fail("cli.input.stdin-spool-failed", errno);
      ::unlink(named.c_str());
    }
    const int spooled = spool(copy_);
    if (spooled == -1) {
      // Interrupted: no line of its own, the command reports the interrupt.
      interrupted_ = true;
      return failWith("");
    }
    if (spooled > 0) return fail("cli.input.stdin-failed", spooled);
    if (spooled < -1) return fail("cli.input.stdin-spool-failed", -2 - spooled);
    target = "/proc/self/fd/" + std::to_string(copy_);
  }
  const std::string link = directory_ + "/stdin";
  if (::symlink(target.c_str(), link.c_str()) != 0) {
    return fail("cli.input.stdin-spool-failed", errno);
  }
  link_ = link;
  return link_;
}

std::string refuseStandardOutput(const std::string& outputDirectory) {
  return outputDirectory == "-" ? translate("cli.usage.stdout-output") : std::string();
}

std::vector<std::string> usableInputs(const std::vector<std::string>& files, uint32_t* refused,
                                      StandardInput& standardInput) {
  std::vector<std::string> paths;
  for (const std::string& file : files) {
    if (file == "-") {
      std::string problem;
      const std::string spooled = standardInput.path(&problem);
      if (spooled.empty()) {
        if (standardInput.interrupted()) break;
        printError(problem);
        ++*refused;
      } else {
        paths.push_back(platform::toInternal(spooled.c_str()));
      }
      continue;
    }
    if (const std::string problem = checkInput(file); !problem.empty()) {
      printError(problem);
      ++*refused;
    } else {
      paths.push_back(absoluteInternalPath(file));
    }
  }
  return paths;
}

}  // namespace miroha::cli
