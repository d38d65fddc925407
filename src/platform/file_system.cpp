#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/encoding.h"

namespace miroha::platform {
namespace {

std::atomic<FileFaultHook> faultHook{nullptr};
std::atomic<void*> faultContext{nullptr};

bool injectedFault(FileOperation operation) {
  const FileFaultHook hook = faultHook.load();
  return hook != nullptr && hook(operation, faultContext.load());
}

thread_local int32_t lastError = 0;

// Records the reason of a failed call; returns false for the caller's return.
bool failWith(int32_t error) {
  lastError = error;
  return false;
}

// Largest single transfer Linux performs; longer requests are split.
constexpr size_t kMaxTransfer = 0x7FFFF000;

}  // namespace

int openFile(const char* path, const OpenFlags& flags) {
  if (path == nullptr) return kInvalidFile;
  const std::string native = toNative(path);
  int mode = O_RDONLY;
  if (flags.read && flags.write) {
    mode = O_RDWR;
  } else if (flags.write) {
    mode = O_WRONLY;
  }
  int options = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (flags.creation == Creation::createAlways) options |= O_CREAT | O_TRUNC;
  if (flags.creation == Creation::openAlways) options |= O_CREAT;
  // O_NONBLOCK keeps a FIFO from blocking the open; it is refused just below.
  const int file = ::open(native.c_str(), mode | options, 0666);
  if (file < 0) {
    failWith(errno);
    return kInvalidFile;
  }
  struct stat info {};
  if (fstat(file, &info) != 0) {
    failWith(errno);
    ::close(file);
    return kInvalidFile;
  }
  if (!(S_ISREG(info.st_mode) || S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))) {
    failWith(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    ::close(file);
    return kInvalidFile;
  }
  fcntl(file, F_SETFL, fcntl(file, F_GETFL) & ~O_NONBLOCK);
  if (flags.sequentialScan) posix_fadvise(file, 0, 0, POSIX_FADV_SEQUENTIAL);
  return file;
}

void closeFile(int file) {
  if (file >= 0) ::close(file);
}

bool readFile(int file, void* buffer, uint32_t count, uint32_t* moved) {
  *moved = 0;
  if (injectedFault(FileOperation::read)) return failWith(EIO);
  auto* bytes = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < count) {
    const size_t ask = count - done < kMaxTransfer ? count - done : kMaxTransfer;
    const ssize_t got = ::read(file, bytes + done, ask);
    if (got < 0) {
      if (errno == EINTR) continue;
      *moved = static_cast<uint32_t>(done);
      return failWith(errno);
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  *moved = static_cast<uint32_t>(done);
  return true;
}

bool writeFile(int file, const void* buffer, uint32_t count, uint32_t* moved) {
  *moved = 0;
  if (injectedFault(FileOperation::write)) return failWith(EIO);
  const auto* bytes = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < count) {
    const size_t ask = count - done < kMaxTransfer ? count - done : kMaxTransfer;
    const ssize_t put = ::write(file, bytes + done, ask);
    if (put < 0) {
      if (errno == EINTR) continue;
      *moved = static_cast<uint32_t>(done);
      return failWith(errno);
    }
    if (put == 0) break;
    done += static_cast<size_t>(put);
  }
  *moved = static_cast<uint32_t>(done);
  return done == count;
}

bool seekFile(int file, int64_t distance, int origin, uint64_t* newPosition) {
  static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (origin < 0 || origin > 2) return false;
  if (distance != 0 && injectedFault(FileOperation::seek)) return false;
  const off_t result = ::lseek(file, static_cast<off_t>(distance), kWhence[origin]);
  if (result < 0) return false;
  if (newPosition != nullptr) *newPosition = static_cast<uint64_t>(result);
  return true;
}

bool fileSize(int file, uint64_t* size) {
  struct stat info {};
  if (fstat(file, &info) != 0) return false;
  *size = static_cast<uint64_t>(info.st_size);
  return true;
}

bool deleteFile(const char* path) {
  if (path == nullptr) return false;
  return ::unlink(toNative(path).c_str()) == 0 || failWith(errno);
}

bool createDirectory(const char* path) {
  if (path == nullptr) return false;
  return ::mkdir(toNative(path).c_str(), 0777) == 0 || failWith(errno);
}

bool pathExists(const char* path) {
  if (path == nullptr) return false;
  struct stat info {};
  return ::lstat(toNative(path).c_str(), &info) == 0;
}

bool setFileModificationTime(const char* path, FileTime time) {
  if (path == nullptr) return false;
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = fileTimeToTimespec(time);
  return ::utimensat(AT_FDCWD, toNative(path).c_str(), times, 0) == 0;
}

int32_t lastSystemError() { return lastError; }
void clearLastSystemError() { lastError = 0; }

void setFileFaultHook(FileFaultHook hook, void* context) {
  faultContext = context;
  faultHook = hook;
}

}  // namespace miroha::platform
