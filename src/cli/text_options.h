// --text ENCODING and --text-ext EXT: which entries are text and whether they
// are written as UTF-8 (convert, test, unpack), or marked as text (list).
#pragma once

#include <string>
#include <vector>

#include "core/output_options.h"

namespace CLI {
class App;
}

namespace miroha::cli {

struct TextCommandOptions {
  std::string encoding = "stored";  // "stored" or "utf-8"
  std::vector<std::string> extensions;
};

// Registers --text-ext on `command`, and --text too unless `extensionsOnly`.
void addTextOptions(CLI::App* command, TextCommandOptions& options, bool extensionsOnly = false);

// The options as the job takes them; false with `problem` holding the usage
// error's text when an encoding or extension cannot be used.
bool textOptionsFrom(const TextCommandOptions& options, TextOptions* text, std::string* problem);

}  // namespace miroha::cli
