// The file and directory services the core relies on, over POSIX. Paths are
// internal texts (CP932, backslash separators); each call converts them with
// toNative at the system boundary.
#pragma once

#include <cstdint>

#include "platform/file_time.h"

namespace miroha::platform {

constexpr int kInvalidFile = -1;

enum class Creation { openExisting, createAlways, openAlways };

struct OpenFlags {
  bool read = false;
  bool write = false;
  Creation creation = Creation::openExisting;
  bool sequentialScan = false;
};

// Opens a regular file (or a device such as /dev/null) with O_CLOEXEC; new
// files get 0666 less the umask. Directories, FIFOs and sockets are refused.
// Returns a descriptor, or kInvalidFile.
int openFile(const char* path, const OpenFlags& flags);
void closeFile(int file);

// Reads or writes up to `count` bytes, retrying short transfers until the whole
// count moved, the end of the file came or the call failed. Returns false on a
// failure; `*moved` holds what was transferred.
bool readFile(int file, void* buffer, uint32_t count, uint32_t* moved);
bool writeFile(int file, const void* buffer, uint32_t count, uint32_t* moved);

// origin: 0 from the start, 1 from the current position, 2 from the end.
bool seekFile(int file, int64_t distance, int origin, uint64_t* newPosition);
bool fileSize(int file, uint64_t* size);

bool deleteFile(const char* path);
bool createDirectory(const char* path);  // 0777 less the umask
// True when anything exists under the name, a dangling link included.
bool pathExists(const char* path);
// Sets the modification time (Linux keeps no settable creation time); the
// access time is left alone.
bool setFileModificationTime(const char* path, FileTime time);

// The errno of the last open, read, write, mkdir or unlink above that failed
// on this thread (0 when none failed since the last clear), so that a caller
// can tell the user why. An opened directory counts as EISDIR, another refused
// kind of file (FIFO, socket) as EINVAL, and an injected fault as EIO.
// Successful calls leave it alone, as errno does.
int32_t lastSystemError();
void clearLastSystemError();

// Test hook: a function asked before every read, write and seek of a file;
// returning true makes that call fail as the system would. Null disables it.
enum class FileOperation { read, write, seek };
using FileFaultHook = bool (*)(FileOperation operation, void* context);
void setFileFaultHook(FileFaultHook hook, void* context);

}  // namespace miroha::platform
