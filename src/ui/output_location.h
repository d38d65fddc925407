// Where the dialog writes: the output of its conversions and its saved log.
//
// A program run from its own build or unpacked folder, which it may write
// into, keeps everything there: output below that directory, the log beside
// the executable. An installed program never writes beside itself, whoever
// runs it (root may write into /usr/bin, but output left there outlives the
// package): its output goes to a folder the user sees, "miroha" in the
// documents folder of the XDG user directories (or in the home folder when
// there is none), and its log into the XDG state folder,
// $XDG_STATE_HOME/miroha (~/.local/state/miroha by default). So does a
// program whose directory it may not write into. A program counts as
// installed when its directory is the bin directory of the prefix the build
// was configured for, or lies below /usr, /opt or another of the system's
// directories.
#pragma once

#include <QString>
#include <functional>

namespace miroha::ui {

struct OutputLocation {
  QString outputDirectory;  // native, absolute, without a trailing slash
  QString logFile;          // native, absolute
  bool besideExecutable = true;     // the output goes below the executable's directory
  bool logBesideExecutable = true;  // and the log beside the executable
};

// The bin directory of the install prefix the build was configured with
// (native, absolute).
QString configuredBinDirectory();

// Whether a program in `executableDirectory` (native, absolute) is an
// installed one: the directory is `installBinDirectory`, or lies below one
// of the system's directories (/usr, /opt, /bin, /sbin, /lib, /lib32,
// /lib64, /libx32, /snap). Links in either path are resolved where they
// exist.
bool isInstalledProgramDirectory(const QString& executableDirectory,
                                 const QString& installBinDirectory);

// Whether the calling process may create entries in `nativeDirectory`, as
// open(2) and mkdir(2) would decide with its effective ids: write and search
// permission, a file system mounted for writing. Only a system call, so it may
// run in a child between fork and _exit.
bool isWritableDirectory(const char* nativeDirectory);

// Decides whether a directory can take the output; replaceable in tests.
using WritableCheck = std::function<bool(const QString& nativeDirectory)>;

// The folders the fallback is built from, read from the environment by
// userFoldersFromEnvironment: $HOME, $XDG_CONFIG_HOME and $XDG_STATE_HOME, the
// two XDG ones defaulting to ~/.config and ~/.local/state when unset, empty or
// relative (the base directory rules ignore relative values).
struct UserFolders {
  QString home;
  QString configHome;
  QString stateHome;
};
UserFolders userFoldersFromEnvironment();

// The documents folder as `xdg-user-dir DOCUMENTS` finds it in the text of
// user-dirs.dirs: the value of XDG_DOCUMENTS_DIR, "$HOME/..." or absolute,
// with "$HOME" replaced by `home` and backslash escapes undone. Empty when the
// line is missing or its value is neither form, and when it names the home
// folder itself, which the user directories use for "no such folder".
QString documentsDirectoryFrom(const QString& userDirsText, const QString& home);

// The output and log location for the executable at `executablePath` (native,
// absolute): its directory when the program is not installed there (see
// isInstalledProgramDirectory with `installBinDirectory`) and `isWritable`
// says so (the default check is isWritableDirectory), otherwise the fallback
// folders of `folders`. The log file keeps its name, the executable's with
// "_log.txt" for its extension. Creates nothing.
OutputLocation chooseOutputLocation(const QString& executablePath, const UserFolders& folders,
                                    const WritableCheck& isWritable = {},
                                    const QString& installBinDirectory = configuredBinDirectory());

// Creates `nativeDirectory` and the missing directories above it, each new one
// with `mode` (less the umask). True when the directory exists afterwards.
bool makeDirectories(const QString& nativeDirectory, unsigned mode);

}  // namespace miroha::ui
