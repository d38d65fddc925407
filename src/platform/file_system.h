// The file and directory services the core relies on, over POSIX. Paths are
// internal texts (CP932, backslash separators); each call converts them with
// toNative at the system boundary.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
// The same read at `offset` (pread), which leaves the file's position alone,
// so that several threads may read one descriptor at once.
bool readFileAt(int file, uint64_t offset, void* buffer, uint32_t count, uint32_t* moved);
// A second descriptor of the same open file (close-on-exec), or kInvalidFile.
int duplicateFile(int file);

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

// --- The output tree -----------------------------------------------------
// Output files are created below an output directory without ever following
// a symbolic link below it, without replacing anything, and without a partly
// written file ever appearing under its final name: each file is written
// unnamed (O_TMPFILE, or under a hidden temporary name where the file system
// lacks it) and then linked under its name, which fails when the name is
// taken. Names here are native (UTF-8) single components.

// Opens a directory by its internal path, following links (the output
// directory the user names may be one); with `createMissing` the missing
// directories on the path are made first. -1 on failure.
int openDirectory(const char* path, bool createMissing);
// Opens the directory `name` inside `parent` without following a link; with
// `create` it is made first when missing (`*created` tells whether this call
// made it). -1 when it cannot be made or is not a directory (a file, a link).
int openSubdirectory(int parent, const char* name, bool create, bool* created);
// True when anything exists under `name` in `directory` (a dangling link too);
// a name that cannot be looked up counts as taken.
bool nameTaken(int directory, const char* name);
// True when `name` in `directory` is a regular file itself (not a link to one).
bool regularFileAt(int directory, const char* name);
// Removes the directory `name` from `parent` when it is empty.
bool removeEmptyDirectory(int parent, const char* name);
void closeDirectory(int directory);

// A file being written that has no name yet.
struct TemporaryFile {
  int file = kInvalidFile;
  int directory = kInvalidFile;  // where a hidden one lives (its owner's to close)
  std::string hiddenName;        // empty for an unnamed (O_TMPFILE) file
  int hiddenSlot = -1;           // where the hidden name is listed for removeOwnHiddenFiles
};
// Creates a temporary file for writing (and with `readable` for reading back)
// in `directory`; false on failure. Where the file system cannot make unnamed
// files, the file gets a hidden name ".miroha-PID-N.part" instead, and the
// first such file in a directory removes the hidden files there that
// processes which are gone left behind (regular files of this user whose
// process does not exist).
bool createTemporaryFile(int directory, TemporaryFile* file, bool readable = false);
// Removes the hidden files that processes which are gone left in
// `directory` (regular files of this user named by the pattern whose process
// does not exist); each directory is searched once per process. For the
// directories on the way to one a hidden file is made in, which an earlier
// run may have written in while the deeper ones did not exist yet.
void removeStaleHiddenFiles(int directory);
enum class PublishResult { published, taken, failed };
// Gives the file the name `name` in `directory` (the file's own directory or
// another on the same file system), never replacing what is there: `taken`
// when the name exists or cannot be had there (too long, no permission), so
// that another name may be tried; `failed` when the system failed (no space,
// an I/O error). The file stays open.
PublishResult publishTemporaryFile(TemporaryFile* file, int directory, const char* name);
// Gives the file the name `name` in its own directory in one step, replacing
// a file (or a link, which is not followed) that has the name: readers see
// the old file or the new one, never a mix. `failed` when the system refused
// (a directory in the way, for one). The file stays open.
PublishResult replaceWithTemporaryFile(TemporaryFile* file, const char* name);

// --- Reading a tree without following links ------------------------------
// For reading a directory tree that the user names, below which no symbolic
// link may lead elsewhere. Names are native single components.

enum class EntryKind { file, directory, link, other };
struct EntryInfo {
  EntryKind kind = EntryKind::other;
  uint64_t size = 0;
  FileTime modified{};
  uint64_t device = 0;  // with `inode`: which file it is
  uint64_t inode = 0;
};
// What `name` in `directory` is, a link itself rather than its target (an
// empty name: the directory itself); false with the reason recorded when it
// cannot be looked up.
bool inspectEntry(int directory, const char* name, EntryInfo* info);
// The names in `directory` ("." and ".." left out), in no particular order;
// false with the reason recorded when it cannot be read.
bool listDirectory(int directory, std::vector<std::string>* names);
// Opens the directory `name` in `directory` without following a link:
// kInvalidFile with the reason recorded (ENOTDIR or ELOOP for what is not a
// directory).
int openDirectoryIn(int directory, const char* name);
// Opens the regular file `name` in `directory` for reading without following
// a link: kInvalidFile with the reason recorded (ELOOP for a link, EINVAL for
// something that is not a regular file).
int openFileIn(int directory, const char* name);
// Closes the file; an unnamed file vanishes, a hidden one that was never
// published is removed.
void closeTemporaryFile(TemporaryFile* file);
// Removes every hidden temporary file of this process that is not published
// yet. Safe to call from a signal handler: for an interrupt that ends the
// program at once.
void removeOwnHiddenFiles();
// Removes the directory `path` with everything in it, never following a link
// (a link is removed itself; a `path` that is a link is left alone). Safe to
// call from a signal handler: it allocates nothing and makes a few passes,
// as threads that still write may add files meanwhile. True when it is gone.
bool removeTreeNow(const char* path);
// Removes from the directory `directory` (a native path) the hidden
// directories that processes which are gone left behind: names of the
// pattern `prefix` PID "-" and six letters or digits (as mkdtemp makes
// them), directories themselves (never a link), of this user, whose process
// does not exist; with everything in them, links not followed.
void removeStaleHiddenDirectories(const char* directory, const char* prefix);
// Sets the modification time of an open file (the access time is left alone).
bool setFileModificationTime(int file, FileTime time);
// The errno of the last open, read, write, mkdir or unlink above that failed
// on this thread (0 when none failed since the last clear), so that a caller
// can tell the user why. An opened directory counts as EISDIR, another refused
// kind of file (FIFO, socket) as EINVAL, and an injected fault as EIO.
// Successful calls leave it alone, as errno does.
int32_t lastSystemError();
void clearLastSystemError();
// Records `error` as the last failed call's reason on this thread, for a
// failure that did not come from the calls above (the heap refusing a block
// records ENOMEM).
void noteSystemError(int32_t error);
// How many reads, writes, seeks, size queries and publications of files have
// failed on this thread (a write that came up short included), counted from
// the thread's start: the failures of the machine, not of what a file holds.
uint64_t ioFaultsOnThisThread();

// Test hook: false makes createTemporaryFile act as on a file system without
// unnamed files (the hidden-name way).
void allowUnnamedTemporaryFiles(bool allowed);
// False while that hook has turned unnamed files off.
bool unnamedTemporaryFilesAllowed();

// Test hook: a function asked before every read, write and seek of a file;
// returning true makes that call fail as the system would. Null disables it.
// The publish point below asks it too (FileOperation::publish), so that a
// test can act at the instant between writing a file and naming it.
enum class FileOperation { read, write, seek, publish };
using FileFaultHook = bool (*)(FileOperation operation, void* context);
void setFileFaultHook(FileFaultHook hook, void* context);

}  // namespace miroha::platform
