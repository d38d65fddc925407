#include "cli/input_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "cli/common_options.h"
#include "i18n/localization.h"
#include "cli/messages.h"
#include "cli/paths.h"
#include "platform/file_system.h"

namespace miroha::cli {
namespace {

std::string withReason(const std::string& path, int32_t error) {
  return formatMessage("cli.log.with-reason", {path, systemReason(error)});
}

}  // namespace

std::string checkInput(const std::string& given) {
  const std::string native = absoluteNativePath(given);
  struct stat info {};
  if (::stat(native.c_str(), &info) != 0) return withReason(given, errno);
  if (S_ISDIR(info.st_mode)) return withReason(given, EISDIR);
  // The same kinds the platform's open accepts: files and devices.
  if (!S_ISREG(info.st_mode) && !S_ISCHR(info.st_mode) && !S_ISBLK(info.st_mode)) {
    return formatMessage("cli.input.not-regular", {given});
  }
  platform::OpenFlags flags;
  flags.read = true;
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
    if (error)
      return formatMessage("cli.output.cannot-create", {given, systemReason(error.value())});
  }
  if (::access(native.c_str(), W_OK | X_OK) != 0) {
    return formatMessage("cli.output.not-writable", {given, systemReason(errno)});
  }
  return "";
}

std::vector<std::string> usableInputs(const std::vector<std::string>& files, uint32_t* refused) {
  std::vector<std::string> paths;
  for (const std::string& file : files) {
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
