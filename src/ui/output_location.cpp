/*
 * Decides where the output and the log go, and separately offers to create directories; choosing a
 * location creates nothing. chooseOutputLocation first settles whether the executable's own
 * directory will do: it must not count as installed and must be writable. Otherwise it reads
 * user-dirs.dirs from the configuration folder and builds the fallback paths from the UserFolders
 * it was given. No result is kept between calls, and environment variables enter only through
 * userFoldersFromEnvironment, so a caller can pass folders of its own instead.
 */
#include "ui/output_location.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>

#include "ui/log_file.h"

namespace miroha::ui {
namespace {

constexpr char kFolderName[] = "miroha";
// Where the system's packages put programs, and what lies below them.
constexpr const char* kSystemDirectories[] = {"/usr",   "/opt",  "/bin",    "/sbin", "/lib",
                                              "/lib32", "/lib64", "/libx32", "/snap"};

// `path` cleaned, with its links resolved when it exists.
QString resolved(const QString& path) {
  // canonicalFilePath is empty for a path that does not exist; such a path is then only tidied as
  // text, its links unresolved.
  const QString canonical = QFileInfo(path).canonicalFilePath();
  return QDir::cleanPath(canonical.isEmpty() ? path : canonical);
}
constexpr char kHomeVariable[] = "$HOME";

// An XDG base directory from the environment: absolute values only.
QString baseDirectory(const char* variable, const QString& home, const char* fallback) {
  const QString value = qEnvironmentVariable(variable);
  if (!value.isEmpty() && QDir::isAbsolutePath(value)) return QDir::cleanPath(value);
  return QDir::cleanPath(home + '/' + QLatin1String(fallback));
}

QString readText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

// Undoes the backslash escapes xdg-user-dirs-update writes for '"', '\', '$'
// and '`'.
QString unescape(const QString& value) {
  QString plain;
  plain.reserve(value.size());
  for (qsizetype i = 0; i < value.size(); ++i) {
    // The backslash is skipped and the character after it copied unexamined, so an escaped
    // backslash yields one backslash. A backslash at the very end has nothing to escape and is
    // kept.
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    plain.append(value[i]);
  }
  return plain;
}

}  // namespace

bool isWritableDirectory(const char* nativeDirectory) {
  if (nativeDirectory == nullptr || nativeDirectory[0] == '\0') return false;
  // AT_EACCESS: the effective ids decide, as they do for open(2).
  return faccessat(AT_FDCWD, nativeDirectory, W_OK | X_OK, AT_EACCESS) == 0;
}

UserFolders userFoldersFromEnvironment() {
  UserFolders folders;
  // Home has to be set first, since both XDG defaults are appended to it.
  folders.home = QDir::cleanPath(QDir::homePath());
  folders.configHome = baseDirectory("XDG_CONFIG_HOME", folders.home, ".config");
  folders.stateHome = baseDirectory("XDG_STATE_HOME", folders.home, ".local/state");
  return folders;
}

QString documentsDirectoryFrom(const QString& userDirsText, const QString& home) {
  // Lines of the form XDG_DOCUMENTS_DIR="value"; the last one wins, as when
  // the shell sources the file.
  static const QRegularExpression line(
      QStringLiteral("^\\s*XDG_DOCUMENTS_DIR=\"((?:[^\"\\\\]|\\\\.)*)\"\\s*$"),
      QRegularExpression::MultilineOption);
  QString value;
  bool found = false;
  for (auto match = line.globalMatch(userDirsText); match.hasNext();) {
    value = unescape(match.next().captured(1));
    found = true;
  }
  if (!found) return {};
  QString directory;
  // The slash is part of the test so that a longer variable name beginning with $HOME is not
  // mistaken for it.
  if (value == QLatin1String(kHomeVariable) ||
      value.startsWith(QLatin1String(kHomeVariable) + '/')) {
    // sizeof counts the terminating null, so 5 characters are dropped: with home /home/u,
    // "$HOME/Documents" becomes /home/u/Documents.
    directory = home + value.mid(sizeof(kHomeVariable) - 1);
  } else if (value.startsWith('/')) {
    directory = value;
  } else {
    return {};
  }
  directory = QDir::cleanPath(directory);
  // Both sides are cleaned before comparing, so "$HOME/" also counts as the home folder and gives
  // an empty result.
  return directory == QDir::cleanPath(home) ? QString() : directory;
}

QString configuredBinDirectory() { return QDir::cleanPath(QStringLiteral(MIROHA_INSTALL_BINDIR)); }

bool isInstalledProgramDirectory(const QString& executableDirectory,
                                 const QString& installBinDirectory) {
  const QString directory = resolved(executableDirectory);
  if (!installBinDirectory.isEmpty() && directory == resolved(installBinDirectory)) return true;
  for (const char* system : kSystemDirectories) {
    const QString top = QLatin1String(system);
    // The added slash keeps the match to whole path components: /opt/tool/bin matches /opt, while
    // /optional does not.
    if (directory == top || directory.startsWith(top + '/')) return true;
  }
  return false;
}

OutputLocation chooseOutputLocation(const QString& executablePath, const UserFolders& folders,
                                    const WritableCheck& isWritable,
                                    const QString& installBinDirectory) {
  // At least one character is kept, so for /tool, whose last slash is at index 0, the directory is
  // "/" rather than an empty string.
  const QString executableDirectory =
      QDir::cleanPath(executablePath.left(std::max<qsizetype>(executablePath.lastIndexOf('/'), 1)));
  // An installed program is not asked: root could write beside it.
  const bool beside =
      !isInstalledProgramDirectory(executableDirectory, installBinDirectory) &&
      (isWritable ? isWritable(executableDirectory)
                  : isWritableDirectory(executableDirectory.toUtf8().constData()));
  OutputLocation location;
  location.besideExecutable = beside;
  location.logBesideExecutable = beside;
  if (beside) {
    location.outputDirectory = executableDirectory;
    location.logFile = QDir(executableDirectory).filePath(logFileName(executablePath));
    return location;
  }
  // An unreadable or absent user-dirs.dirs reads as empty text, which holds no matching line, so
  // the output falls back to the "miroha" folder directly in the home folder.
  const QString documents = documentsDirectoryFrom(
      readText(QDir(folders.configHome).filePath(QStringLiteral("user-dirs.dirs"))), folders.home);
  location.outputDirectory =
      QDir(documents.isEmpty() ? folders.home : documents).filePath(QLatin1String(kFolderName));
  location.logFile = QDir(QDir(folders.stateHome).filePath(QLatin1String(kFolderName)))
                         .filePath(logFileName(executablePath));
  return location;
}

bool makeDirectories(const QString& nativeDirectory, unsigned mode) {
  const QString clean = QDir::cleanPath(nativeDirectory);
  if (clean.isEmpty()) return false;
  // From the top down; a directory that appeared meanwhile is as good.
  for (qsizetype from = 1;; ++from) {
    // For /a/b/c the search starts at index 1, past the leading slash, and the parts tried are /a,
    // /a/b and finally /a/b/c, where no further slash is found and the loop ends.
    const qsizetype slash = clean.indexOf('/', from);
    const QByteArray part = (slash < 0 ? clean : clean.left(slash)).toUtf8();
    struct stat status {};
    const bool present = stat(part.constData(), &status) == 0;
    if (!present && mkdir(part.constData(), mode) != 0 && errno != EEXIST) return false;
    if (slash < 0) break;
    from = slash;
  }
  struct stat status {};
  // The loop accepts whatever already exists under the name, a regular file included, so only this
  // last check establishes that the result is a directory.
  return stat(clean.toUtf8().constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace miroha::ui
