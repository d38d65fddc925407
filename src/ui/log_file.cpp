#include "ui/log_file.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "io/text.h"
#include "platform/encoding.h"

namespace miroha::ui {
namespace {

constexpr char kLogSuffix[] = "_log.txt";
constexpr size_t kLogSuffixLength = sizeof(kLogSuffix) - 1;

}  // namespace

void applyLogFileSuffix(char* path) {
  if (path == nullptr) return;
  // Only the file part counts: a dot in a directory name is left alone.
  char* file = path + findLastChar(path, '\\') + 1;
  const int32_t dot = findLastChar(file, '.');
  char* end = dot >= 0 ? file + dot : file + std::strlen(file);
  std::memcpy(end, kLogSuffix, kLogSuffixLength + 1);
}

QString logFileName(const QString& executablePath) {
  const qsizetype slash = executablePath.lastIndexOf('/');
  const QString file = executablePath.mid(slash + 1);
  // The rule works on internal texts, where it skips double-byte characters.
  std::string name = platform::toInternal(file.toUtf8().constData());
  name.resize(name.size() + kLogSuffixLength, '\0');
  applyLogFileSuffix(name.data());
  return QString::fromStdString(platform::toNative(name.c_str()));
}

}  // namespace miroha::ui
