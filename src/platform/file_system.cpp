#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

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

// Reads, writes, seeks and publications that failed on this thread.
thread_local uint64_t ioFaults = 0;

bool ioFault(int32_t error) {
  ++ioFaults;
  return failWith(error);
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

namespace {

// Reads up to `count` bytes into `buffer` through `readSome(at, ask, done)`
// (one read or pread of at most `ask` bytes to `at`, `done` bytes in),
// again after an interrupted call, until the end of the file or an error.
template <typename ReadSome>
bool readFully(void* buffer, uint32_t count, uint32_t* moved, ReadSome readSome) {
  auto* bytes = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < count) {
    const size_t ask = count - done < kMaxTransfer ? count - done : kMaxTransfer;
    const ssize_t got = readSome(bytes + done, ask, done);
    if (got < 0) {
      if (errno == EINTR) continue;
      *moved = static_cast<uint32_t>(done);
      return ioFault(errno);
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  *moved = static_cast<uint32_t>(done);
  return true;
}

}  // namespace

bool readFile(int file, void* buffer, uint32_t count, uint32_t* moved) {
  *moved = 0;
  if (injectedFault(FileOperation::read)) return ioFault(EIO);
  return readFully(buffer, count, moved,
                   [file](char* at, size_t ask, size_t) { return ::read(file, at, ask); });
}

bool readFileAt(int file, uint64_t offset, void* buffer, uint32_t count, uint32_t* moved) {
  *moved = 0;
  if (injectedFault(FileOperation::read)) return ioFault(EIO);
  if (offset > static_cast<uint64_t>(INT64_MAX) - count) return ioFault(EINVAL);
  return readFully(buffer, count, moved, [file, offset](char* at, size_t ask, size_t done) {
    return ::pread(file, at, ask, static_cast<off_t>(offset + done));
  });
}

int duplicateFile(int file) {
  if (file < 0) return kInvalidFile;
  const int copy = fcntl(file, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    ioFault(errno);
    return kInvalidFile;
  }
  return copy;
}

bool writeFile(int file, const void* buffer, uint32_t count, uint32_t* moved) {
  *moved = 0;
  if (injectedFault(FileOperation::write)) return ioFault(EIO);
  const auto* bytes = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < count) {
    const size_t ask = count - done < kMaxTransfer ? count - done : kMaxTransfer;
    const ssize_t put = ::write(file, bytes + done, ask);
    if (put < 0) {
      if (errno == EINTR) continue;
      *moved = static_cast<uint32_t>(done);
      return ioFault(errno);
    }
    if (put == 0) break;
    done += static_cast<size_t>(put);
  }
  *moved = static_cast<uint32_t>(done);
  return done == count || ioFault(EIO);
}

bool seekFile(int file, int64_t distance, int origin, uint64_t* newPosition) {
  static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (origin < 0 || origin > 2) return false;
  if (distance != 0 && injectedFault(FileOperation::seek)) return ioFault(EIO);
  const off_t result = ::lseek(file, static_cast<off_t>(distance), kWhence[origin]);
  if (result < 0) return ioFault(errno);
  if (newPosition != nullptr) *newPosition = static_cast<uint64_t>(result);
  return true;
}

bool fileSize(int file, uint64_t* size) {
  struct stat info {};
  if (fstat(file, &info) != 0) return ioFault(errno);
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

int openDirectory(const char* path, bool createMissing) {
  if (path == nullptr) return kInvalidFile;
  const std::string native = toNative(path);
  if (createMissing) {
    // Every missing directory on the way, as `mkdir -p` makes them.
    for (size_t slash = native.find('/', 1);; slash = native.find('/', slash + 1)) {
      const std::string prefix = native.substr(0, slash);
      if (!prefix.empty()) ::mkdir(prefix.c_str(), 0777);
      if (slash == std::string::npos) break;
    }
  }
  const int directory =
      ::open(native.empty() ? "." : native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) failWith(errno);
  return directory;
}

int openSubdirectory(int parent, const char* name, bool create, bool* created) {
  if (created != nullptr) *created = false;
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int directory = ::openat(parent, name, kFlags);
  if (directory >= 0 || !create || errno != ENOENT)
    return directory >= 0 ? directory : kInvalidFile;
  if (::mkdirat(parent, name, 0777) == 0) {
    if (created != nullptr) *created = true;
  } else if (errno != EEXIST) {
    return kInvalidFile;
  }
  // Opened without following a link: one planted in the meantime is refused.
  directory = ::openat(parent, name, kFlags);
  return directory >= 0 ? directory : kInvalidFile;
}

bool nameTaken(int directory, const char* name) {
  struct stat info {};
  return ::fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

bool regularFileAt(int directory, const char* name) {
  struct stat info {};
  return ::fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

bool removeEmptyDirectory(int parent, const char* name) {
  return ::unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

void closeDirectory(int directory) {
  if (directory >= 0) ::close(directory);
}

namespace {

// --- Hidden temporary files ----------------------------------------------
// Where a file system cannot make unnamed files, a file is written under a
// hidden name, ".miroha-PID-N.part", made exclusively beside its final name.
// Such names are listed here while they exist, so that a second interrupt,
// which ends the program at once, can remove them from its signal handler;
// what a killed process leaves is removed by a later run that writes hidden
// files into the same directory (see removeStaleHiddenFiles).

constexpr char kHiddenPrefix[] = ".miroha-";
constexpr char kHiddenSuffix[] = ".part";
constexpr size_t kHiddenNameSize = 48;  // ".miroha-" + 2 x 20 digits + "-" + ".part"

// One hidden file: its directory (a descriptor its owner keeps open) and its
// name. `state` is 0 for a free slot, 1 while the slot is being filled or
// emptied, 2 while it lists a file.
struct HiddenSlot {
  std::atomic<int> state{0};
  int directory = kInvalidFile;
  char name[kHiddenNameSize] = {};
};
// As many as can be written at once; a file beyond them is left to the
// removal of stale files by a later run.
constexpr size_t kHiddenSlots = 1024;
HiddenSlot hiddenSlots[kHiddenSlots];

// Lists `name` in `directory`; the slot's index, or -1 when none is free.
int listHidden(int directory, const std::string& name) {
  if (name.size() >= kHiddenNameSize) return -1;
  for (size_t i = 0; i < kHiddenSlots; ++i) {
    int expected = 0;
    if (!hiddenSlots[i].state.compare_exchange_strong(expected, 1)) continue;
    hiddenSlots[i].directory = directory;
    std::memcpy(hiddenSlots[i].name, name.c_str(), name.size() + 1);
    hiddenSlots[i].state.store(2);
    return static_cast<int>(i);
  }
  return -1;
}

void unlistHidden(int slot) {
  if (slot < 0) return;
  hiddenSlots[slot].state.store(1);
  hiddenSlots[slot].directory = kInvalidFile;
  hiddenSlots[slot].state.store(0);
}

// A name for a temporary file where the file system cannot make unnamed
// ones: hidden, and unique to this process and call.
std::string hiddenTemporaryName() {
  static std::atomic<uint64_t> counter{0};
  return kHiddenPrefix + std::to_string(::getpid()) + "-" + std::to_string(counter++) +
         kHiddenSuffix;
}

// The process id in a hidden name of the pattern ".miroha-PID-N.part", or 0
// for any other name.
pid_t hiddenNameProcess(const char* name) {
  if (std::strncmp(name, kHiddenPrefix, sizeof kHiddenPrefix - 1) != 0) return 0;
  const char* at = name + sizeof kHiddenPrefix - 1;
  uint64_t process = 0;
  const char* digits = at;
  for (; *at >= '0' && *at <= '9' && at - digits < 19; ++at) process = process * 10 + (*at - '0');
  if (at == digits || *at != '-' || process == 0 || process > INT32_MAX) return 0;
  const char* counter = ++at;
  while (*at >= '0' && *at <= '9') ++at;
  if (at == counter || std::strcmp(at, kHiddenSuffix) != 0) return 0;
  return static_cast<pid_t>(process);
}

// Whether linkat may name an unnamed file by its descriptor (AT_EMPTY_PATH
// needs a capability on most kernels); once refused, /proc is used.
std::atomic<bool> emptyPathLinks{true};

// Links the open file `file` under `name` in `directory`; the result of
// linkat, with errno set on failure.
int linkOpenFile(int file, int directory, const char* name) {
  if (emptyPathLinks.load(std::memory_order_relaxed)) {
    if (::linkat(file, "", directory, name, AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT) return -1;
  }
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", file);
  const int result = ::linkat(AT_FDCWD, self, directory, name, AT_SYMLINK_FOLLOW);
  // The /proc path worked where the descriptor alone did not: the kernel
  // refuses AT_EMPTY_PATH to this process.
  if (result == 0) emptyPathLinks.store(false, std::memory_order_relaxed);
  return result;
}

// Whether a failed publication under a name means the name is not to be had
// (taken, too long, not permitted there): the next candidate may still be.
bool nameRefused(int error) {
  return error == EEXIST || error == ENAMETOOLONG || error == EACCES || error == ENOTDIR ||
         error == ELOOP;
}

}  // namespace

// The directories whose stale hidden files this process has looked for, by
// device and inode: each is looked at once.
static std::mutex staleMutex;
static std::set<std::pair<uint64_t, uint64_t>> staleSearched;

void removeStaleHiddenFiles(int directory) {
  struct stat info {};
  if (::fstat(directory, &info) != 0) return;
  {
    std::lock_guard<std::mutex> lock(staleMutex);
    if (!staleSearched.emplace(info.st_dev, info.st_ino).second) return;
  }
  const int copy = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return;
  DIR* stream = ::fdopendir(copy);
  if (stream == nullptr) {
    ::close(copy);
    return;
  }
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(stream)) {
    const pid_t owner = hiddenNameProcess(entry->d_name);
    if (owner == 0 || owner == self) continue;
    // A process that exists (EPERM: somebody else's) may still be writing.
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
    struct stat file {};
    if (::fstatat(directory, entry->d_name, &file, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(file.st_mode) || file.st_uid != ::geteuid()) {
      continue;
    }
    ::unlinkat(directory, entry->d_name, 0);
  }
  ::closedir(stream);
}

std::atomic<bool> unnamedFilesAllowed{true};

bool createTemporaryFile(int directory, TemporaryFile* file, bool readable) {
  file->file = kInvalidFile;
  file->directory = directory;
  file->hiddenName.clear();
  file->hiddenSlot = -1;
  const int access = readable ? O_RDWR : O_WRONLY;
  const int unnamed = unnamedFilesAllowed
                          ? ::openat(directory, ".", O_TMPFILE | access | O_CLOEXEC, 0666)
                          : (errno = EOPNOTSUPP, -1);
  if (unnamed >= 0) {
    file->file = unnamed;
    return true;
  }
  // Without O_TMPFILE, a hidden name made exclusively; a kill leaves only
  // this hidden file, never a partial one under a final name.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return failWith(errno);
  removeStaleHiddenFiles(directory);
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name = hiddenTemporaryName();
    // Listed before it exists, so that no moment passes with the file there
    // and unlisted.
    const int slot = listHidden(directory, name);
    const int named =
        ::openat(directory, name.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (named >= 0) {
      file->file = named;
      file->hiddenName = std::move(name);
      file->hiddenSlot = slot;
      return true;
    }
    const int error = errno;
    unlistHidden(slot);
    if (error != EEXIST) return failWith(error);
  }
  return failWith(EEXIST);
}

PublishResult publishTemporaryFile(TemporaryFile* file, int directory, const char* name) {
  if (file->file < 0) return PublishResult::failed;
  if (injectedFault(FileOperation::publish)) {
    ioFault(EIO);
    return PublishResult::failed;
  }
  int result = 0;
  if (file->hiddenName.empty()) {
    // linkat never replaces an existing name.
    result = linkOpenFile(file->file, directory, name);
  } else {
    result = static_cast<int>(::syscall(SYS_renameat2, file->directory, file->hiddenName.c_str(),
                                        directory, name, RENAME_NOREPLACE));
    if (result != 0 && errno == EINVAL) {
      // No RENAME_NOREPLACE here: a hard link refuses a taken name as well.
      result = ::linkat(file->directory, file->hiddenName.c_str(), directory, name, 0);
      if (result == 0) ::unlinkat(file->directory, file->hiddenName.c_str(), 0);
    }
    if (result == 0) {
      file->hiddenName.clear();
      unlistHidden(file->hiddenSlot);
      file->hiddenSlot = -1;
    }
  }
  if (result == 0) return PublishResult::published;
  if (nameRefused(errno)) {
    failWith(errno);
    return PublishResult::taken;
  }
  ioFault(errno);
  return PublishResult::failed;
}

PublishResult replaceWithTemporaryFile(TemporaryFile* file, const char* name) {
  if (file->file < 0) return PublishResult::failed;
  if (injectedFault(FileOperation::publish)) {
    ioFault(EIO);
    return PublishResult::failed;
  }
  if (file->hiddenName.empty()) {
    // rename needs a name to move: an unnamed file is first linked under a
    // hidden one, which a failure below removes again.
    for (int attempt = 0; file->hiddenName.empty(); ++attempt) {
      std::string hidden = hiddenTemporaryName();
      const int slot = listHidden(file->directory, hidden);
      if (linkOpenFile(file->file, file->directory, hidden.c_str()) == 0) {
        file->hiddenName = std::move(hidden);
        file->hiddenSlot = slot;
      } else {
        const int error = errno;
        unlistHidden(slot);
        if (error != EEXIST || attempt == 16) {
          ioFault(error);
          return PublishResult::failed;
        }
      }
    }
  }
  if (::renameat(file->directory, file->hiddenName.c_str(), file->directory, name) != 0) {
    ioFault(errno);
    return PublishResult::failed;
  }
  file->hiddenName.clear();
  unlistHidden(file->hiddenSlot);
  file->hiddenSlot = -1;
  return PublishResult::published;
}

void closeTemporaryFile(TemporaryFile* file) {
  if (file->file >= 0) ::close(file->file);
  if (!file->hiddenName.empty()) ::unlinkat(file->directory, file->hiddenName.c_str(), 0);
  unlistHidden(file->hiddenSlot);
  file->file = kInvalidFile;
  file->hiddenName.clear();
  file->hiddenSlot = -1;
}

void removeOwnHiddenFiles() {
  // Only calls that are safe in a signal handler.
  for (HiddenSlot& slot : hiddenSlots) {
    if (slot.state.load() == 2) ::unlinkat(slot.directory, slot.name, 0);
  }
}

namespace {

// Empties the open directory `directory`, `depth` levels down at most, with
// calls that are safe in a signal handler only; passes end once one removed
// nothing more (the directory is then empty, or holds what cannot go).
constexpr int kRemovalDepth = 64;
void emptyDirectoryNow(int directory, int depth) {
  alignas(8) char buffer[2048];
  for (int pass = 0; pass < 8; ++pass) {
    bool removed = false;
    ::lseek(directory, 0, SEEK_SET);
    for (;;) {
      const ssize_t got = ::getdents64(directory, buffer, sizeof buffer);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
        at += entry->d_reclen;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        if (::unlinkat(directory, name, 0) == 0) {
          removed = true;
          continue;
        }
        if (errno != EISDIR || depth <= 0) continue;
        const int child =
            ::openat(directory, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0) {
          emptyDirectoryNow(child, depth - 1);
          ::close(child);
        }
        if (::unlinkat(directory, name, AT_REMOVEDIR) == 0) removed = true;
      }
    }
    if (!removed) return;
  }
}

}  // namespace

bool removeTreeNow(const char* path) {
  const int directory = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (directory < 0) return false;
  emptyDirectoryNow(directory, kRemovalDepth);
  ::close(directory);
  return ::rmdir(path) == 0;
}

void removeStaleHiddenDirectories(const char* directory, const char* prefix) {
  std::vector<std::string> names;
  const int parent = ::open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return;
  if (!listDirectory(parent, &names)) names.clear();
  const size_t prefixLength = std::strlen(prefix);
  const pid_t self = ::getpid();
  for (const std::string& name : names) {
    if (name.compare(0, prefixLength, prefix) != 0) continue;
    // The process id, then '-' and mkdtemp's six characters.
    const size_t dash = name.find('-', prefixLength);
    if (dash == std::string::npos || dash == prefixLength || dash - prefixLength > 10 ||
        name.size() != dash + 7) {
      continue;
    }
    uint64_t process = 0;
    bool pattern = true;
    for (size_t i = prefixLength; i < dash; ++i) {
      pattern = pattern && name[i] >= '0' && name[i] <= '9';
      process = process * 10 + static_cast<uint64_t>(name[i] - '0');
    }
    for (size_t i = dash + 1; i < name.size(); ++i) {
      pattern = pattern && std::isalnum(static_cast<unsigned char>(name[i])) != 0;
    }
    if (!pattern || process == 0 || process > INT32_MAX || static_cast<pid_t>(process) == self) {
      continue;
    }
    // A process that exists (EPERM: somebody else's) may still be writing.
    if (::kill(static_cast<pid_t>(process), 0) == 0 || errno != ESRCH) continue;
    struct stat info {};
    if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
      continue;
    }
    removeTreeNow((std::string(directory) + "/" + name).c_str());
  }
  ::close(parent);
}

bool inspectEntry(int directory, const char* name, EntryInfo* info) {
  struct stat status {};
  const int flags = AT_SYMLINK_NOFOLLOW | (name[0] == '\0' ? AT_EMPTY_PATH : 0);
  if (::fstatat(directory, name, &status, flags) != 0) return failWith(errno);
  if (S_ISREG(status.st_mode)) {
    info->kind = EntryKind::file;
  } else if (S_ISDIR(status.st_mode)) {
    info->kind = EntryKind::directory;
  } else if (S_ISLNK(status.st_mode)) {
    info->kind = EntryKind::link;
  } else {
    info->kind = EntryKind::other;
  }
  info->size = static_cast<uint64_t>(status.st_size);
  info->modified = fileTimeFromUnix(status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
  info->device = status.st_dev;
  info->inode = status.st_ino;
  return true;
}

bool listDirectory(int directory, std::vector<std::string>* names) {
  names->clear();
  // fdopendir takes the descriptor it is given; it reads a duplicate.
  const int copy = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return failWith(errno);
  DIR* stream = ::fdopendir(copy);
  if (stream == nullptr) {
    failWith(errno);
    ::close(copy);
    return false;
  }
  errno = 0;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names->push_back(name);
    errno = 0;
  }
  const int error = errno;
  ::closedir(stream);
  return error == 0 || failWith(error);
}

int openDirectoryIn(int directory, const char* name) {
  const int opened = ::openat(directory, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (opened < 0) failWith(errno);
  return opened < 0 ? kInvalidFile : opened;
}

int openFileIn(int directory, const char* name) {
  const int file =
      ::openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (file < 0) {
    failWith(errno);
    return kInvalidFile;
  }
  struct stat status {};
  if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
    failWith(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    ::close(file);
    return kInvalidFile;
  }
  fcntl(file, F_SETFL, fcntl(file, F_GETFL) & ~O_NONBLOCK);
  posix_fadvise(file, 0, 0, POSIX_FADV_SEQUENTIAL);
  return file;
}

bool setFileModificationTime(int file, FileTime time) {
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = fileTimeToTimespec(time);
  return ::futimens(file, times) == 0;
}
int32_t lastSystemError() { return lastError; }
uint64_t ioFaultsOnThisThread() { return ioFaults; }
void clearLastSystemError() { lastError = 0; }
void noteSystemError(int32_t error) { lastError = error; }

void allowUnnamedTemporaryFiles(bool allowed) { unnamedFilesAllowed = allowed; }
bool unnamedTemporaryFilesAllowed() { return unnamedFilesAllowed; }

void setFileFaultHook(FileFaultHook hook, void* context) {
  faultContext = context;
  faultHook = hook;
}

}  // namespace miroha::platform
