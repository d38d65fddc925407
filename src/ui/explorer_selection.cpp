/*
 * Turns picked files into one NUL-separated byte string and copies it into a caller's buffer.
 * Paths are made absolute and clean first, because the common directory is found by comparing
 * their text; conversion to internal text comes last, after the cutting at '/'.
 */
#include "ui/explorer_selection.h"

#include <QDir>
#include <QFileInfo>
#include <cstring>
#include <string>
#include <vector>

#include "platform/encoding.h"

namespace miroha::ui {
namespace {

// The directory part of an absolute, clean native path ("/" for "/a").
QString directoryOf(const QString& path) {
  const qsizetype slash = path.lastIndexOf('/');
  return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// The deepest directory that holds every one of `paths`, cut at separators.
QString commonDirectory(const QStringList& paths) {
  QString common = directoryOf(paths.front());
  for (const QString& path : paths) {
    const QString directory = directoryOf(path);
    // The added '/' makes only whole components match: for "/a/b/x" and "/a/bc/y", "/a/b" is no
    // parent of "/a/bc", so common climbs to "/a". The loop ends at "/" at the latest.
    while (common != QStringLiteral("/") && directory != common &&
           !directory.startsWith(common + '/')) {
      common = directoryOf(common);
    }
  }
  return common;
}

// Two NULs read as an empty list; a one-byte buffer gets just one.
void clear(char* buffer, size_t capacity) {
  if (capacity > 0) buffer[0] = '\0';
  if (capacity > 1) buffer[1] = '\0';
}

}  // namespace

std::string explorerSelection(const QStringList& files) {
  if (files.isEmpty()) return {};
  QStringList paths;
  for (const QString& file : files)
    paths.append(QDir::cleanPath(QFileInfo(file).absoluteFilePath()));

  std::vector<std::string> texts;
  if (paths.size() == 1) {
    texts.push_back(platform::toInternal(paths.front().toUtf8().constData()));
  } else {
    const QString directory = commonDirectory(paths);
    texts.push_back(platform::toInternal(directory.toUtf8().constData()));
    // "/" already ends in its separator; after "/a" the names start at index 3.
    const qsizetype skip = directory == QStringLiteral("/") ? 1 : directory.size() + 1;
    for (const QString& path : paths) {
      texts.push_back(platform::toInternal(path.mid(skip).toUtf8().constData()));
    }
  }

  // Every text with its NUL, then the empty text that ends the list.
  std::string selection;
  for (const std::string& text : texts) {
    // An empty text would read as the end of the list and hide the names after it, so the whole
    // selection is given up.
    if (text.empty()) return {};
    selection.append(text);
    selection.push_back('\0');
  }
  selection.push_back('\0');
  return selection;
}

bool writeExplorerSelection(const QStringList& files, char* buffer, size_t capacity) {
  if (buffer == nullptr) return false;
  clear(buffer, capacity);
  const std::string selection = explorerSelection(files);
  // The size counts both final NULs: a single five-byte path needs a capacity of 7.
  if (selection.empty() || selection.size() > capacity) return false;
  std::memcpy(buffer, selection.data(), selection.size());
  return true;
}

}  // namespace miroha::ui
