/*
 * Offers --text and --text-ext to the parser and turns what they received into the job's
 * TextOptions. CLI11 writes straight into the TextCommandOptions it was given, so that object must
 * live until parsing ends, and only then can textOptionsFrom read it. The encoding is checked
 * before the extensions, so the first problem found is the one worded.
 */
#include "cli/text_options.h"

#include <CLI/CLI.hpp>

#include <memory>

#include "cli/messages.h"
#include "formats/text/text_entry.h"

namespace miroha::cli {
namespace {

// Changes A to Z only, so the bytes of other UTF-8 characters pass through whatever the locale.
std::string lower(std::string text) {
  for (char& c : text) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return text;
}

std::string defaultList() {
  std::string text;
  for (const char* extension : kDefaultTextExtensions) {
    text += std::string(text.empty() ? "" : ", ") + "." + extension;
  }
  return text;
}

}  // namespace

void addTextOptions(CLI::App* command, TextCommandOptions& options, bool extensionsOnly) {
  if (!extensionsOnly) {
    command->add_option("--text", options.encoding, formatMessage("cli.help.text", {defaultList()}))
        ->type_name("utf-8|stored");
  }
  // One extension per occurrence: the arguments after it are operands again.
  command->add_option("--text-ext", options.extensions, translate("cli.help.text-ext"))
      ->type_name("EXT")
      ->allow_extra_args(false);
}

bool textOptionsFrom(const TextCommandOptions& options, TextOptions* text, std::string* problem) {
  const std::string encoding = lower(options.encoding);
  if (encoding == "utf-8" || encoding == "utf8") {
    text->asUtf8 = true;
  } else if (encoding == "stored") {
    text->asUtf8 = false;
  } else {
    *problem = formatMessage("cli.usage.bad-text", {options.encoding});
    return false;
  }
  if (options.extensions.empty()) return true;
  // Filled apart and handed over after the loop: a refused extension leaves extraExtensions as it
  // was, though asUtf8 is set by then.
  auto extensions = std::make_shared<std::vector<std::string>>();
  for (const std::string& extension : options.extensions) {
    if (!isValidTextExtension(extension)) {
      *problem = formatMessage("cli.usage.bad-text-ext", {extension});
      return false;
    }
    extensions->push_back(normalTextExtension(extension));
  }
  text->extraExtensions = std::move(extensions);
  return true;
}

}  // namespace miroha::cli
