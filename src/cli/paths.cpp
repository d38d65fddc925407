#include "cli/paths.h"

#include <filesystem>

#include "platform/encoding.h"

namespace miroha::cli {

std::string absoluteNativePath(const std::string& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) absolute = path;
  std::string text = absolute.lexically_normal().string();
  // A directory given with a trailing slash keeps no empty last component.
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::string absoluteInternalPath(const std::string& path) {
  return platform::toInternal(absoluteNativePath(path).c_str());
}

}  // namespace miroha::cli
