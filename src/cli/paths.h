// Turning command-line paths into the core's texts.
#pragma once

#include <string>

namespace miroha::cli {

// `path` made absolute against the current directory and lexically tidied
// ("." and ".." folded), in the native form.
std::string absoluteNativePath(const std::string& path);

// The same, as an internal text (CP932, backslashes).
std::string absoluteInternalPath(const std::string& path);

}  // namespace miroha::cli
