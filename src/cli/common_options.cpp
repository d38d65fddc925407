/*
 * Registers the options that several commands share, turns their text values into numbers, and
 * words the related complaints and lists. The add functions bind each option to storage the caller
 * owns, which must outlive the parse. Job counts and memory sizes are stored as text and converted
 * afterwards by the parse functions, which report a bad value through their result and print
 * nothing. The two error printers write to standard error and escape the message text.
 */
#include "cli/common_options.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "cli/display.h"
#include "cli/messages.h"
#include "core/output_options.h"
#include "output/image_encoders.h"

namespace miroha::cli {

void addSelectionOptions(CLI::App* command, SelectionOptions& options) {
  // One pattern per occurrence: the arguments after it are operands again.
  command->add_option("--include", options.include, translate("cli.help.include"))
      ->type_name("GLOB")
      ->allow_extra_args(false);
  command->add_option("--exclude", options.exclude, translate("cli.help.exclude"))
      ->type_name("GLOB")
      ->allow_extra_args(false);
}

void addVerbosityOptions(CLI::App* command, VerbosityOptions& options, const char* verboseHelp) {
  CLI::Option* verbose = command->add_flag("-v,--verbose", options.verbose,
                                           translate(verboseHelp != nullptr ? verboseHelp
                                                                            : "cli.help.verbose"));
  CLI::Option* quiet = command->add_flag("-q,--quiet", options.quiet, translate("cli.help.quiet"));
  // CLI11 records an exclusion on both options, so one call covers either order on the command
  // line.
  verbose->excludes(quiet);
}

void addJsonEventsOption(CLI::App* command, bool* json, const char* help) {
  command->add_flag("--json", *json, translate(help));
}

void addJobsOption(CLI::App* command, std::string* jobs) {
  command->add_option("-j,--jobs", *jobs, translate("cli.help.jobs"))->type_name("N");
}

std::optional<unsigned> parseJobs(const std::string& text) {
  // Six digits at most keep the value to 999999, so the sum below cannot overflow. Empty text is
  // refused too, so a caller must treat an option that was not given separately.
  if (text.empty() || text.size() > 6) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

void addMemoryOptions(CLI::App* command, MemoryOptions& options) {
  command->add_option("--memory", options.memory, translate("cli.help.memory"))
      ->type_name("SIZE");
  command->add_flag("--no-bomb-guard", options.noBombGuard, translate("cli.help.no-bomb-guard"));
}

bool parseMemorySize(const std::string& text, uint64_t* bytes) {
  *bytes = 0;
  if (text.empty()) return true;
  size_t digits = 0;
  uint64_t value = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    // Leaves room for any next digit: the largest value let through, times ten plus 9, still fits.
    // The test ignores which digit follows, so the six largest 64-bit numbers are refused as well.
    if (value > (UINT64_MAX - 9) / 10) return false;
    value = value * 10 + static_cast<uint64_t>(text[digits] - '0');
    ++digits;
  }
  // A unit alone, such as "M", is not a size.
  if (digits == 0) return false;
  std::string unit = text.substr(digits);
  for (char& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Reduces the spellings to one letter: "kib" became "KIB" and is now "K", and "MB" loses its B
  // on the next line. A space before the unit stays in it, so "1 M" is refused below.
  if (unit.size() == 3 && unit.compare(1, 2, "IB") == 0) unit.resize(1);
  if (unit.size() == 2 && unit[1] == 'B') unit.resize(1);
  unsigned shift = 0;
  if (unit == "K") {
    shift = 10;
  } else if (unit == "M") {
    shift = 20;
  } else if (unit == "G") {
    shift = 30;
  } else if (unit == "T") {
    shift = 40;
  } else if (!unit.empty() && unit != "B") {
    return false;
  }
  // Has to be tested before the shift, which would silently drop the high bits. With G the largest
  // number that passes is 17179869183.
  if (value > (UINT64_MAX >> shift)) return false;
  value <<= shift;
  // The minimum applies to the result, not the number typed: "512K" is 524288 and fails, "1024K"
  // is exactly 1 MiB and passes. The output is written only after this, so it stays 0 on every
  // failure.
  if (value < (uint64_t{1} << 20)) return false;
  *bytes = value;
  return true;
}

void printError(const std::string& text) {
  std::fprintf(stderr, "miroha: %s\n", escapeForDisplay(text).c_str());
}

int usageError(const std::string& commandPath, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", commandPath.c_str(), escapeForDisplay(text).c_str());
  // "miroha convert" -> "miroha help convert".
  const size_t space = commandPath.find(' ');
  // Only the first space matters, so "miroha grp encode" gives "miroha help grp encode"; a path
  // without a space gives "miroha help".
  const std::string help = space == std::string::npos
                               ? commandPath + " help"
                               : commandPath.substr(0, space) + " help" + commandPath.substr(space);
  std::fprintf(stderr, "%s\n",
               escapeForDisplay(formatMessage("cli.usage.see-help", {help})).c_str());
  return 2;
}

int32_t parseCompressionLevel(const std::string& text) {
  // "0" is accepted but "07" is not. The length limit keeps the number at 99 or less, and the
  // return below applies the real maximum.
  if (text.empty() || text.size() > 2 || (text.size() == 2 && text[0] == '0')) return -1;
  int32_t level = 0;
  for (const char digit : text) {
    if (digit < '0' || digit > '9') return -1;
    level = level * 10 + (digit - '0');
  }
  return level <= kHighestCompressionLevel ? level : -1;
}

std::string wordedList(const std::vector<std::string>& items) {
  const std::string separator = translate("cli.list.separator");
  const std::string last = translate("cli.list.last-separator");
  std::string list;
  for (size_t i = 0; i < items.size(); ++i) {
    // The last separator goes before the final item only: three items give "a, b or c", two give
    // "a or b", and a single item gets none.
    if (i > 0) list += i + 1 == items.size() ? last : separator;
    list += items[i];
  }
  return list;
}

std::string imageFormatChoiceList() { return wordedList(imageFormatNames()); }

std::string imageEncoderList(bool extensions) {
  std::vector<std::string> items;
  for (const ImageEncoder& encoder : imageEncoders()) {
    items.emplace_back(extensions ? encoder.extension : encoder.label);
  }
  return wordedList(items);
}

std::string formatOptionHelp(const char* key) {
  return formatMessage(key, {imageFormatChoiceList()});
}

std::string levelOptionHelp(const char* key) {
  return formatMessage(key, {std::to_string(kHighestCompressionLevel)});
}

std::string unknownFormatText(const std::string& given) {
  return formatMessage("cli.usage.bad-format", {given, imageFormatChoiceList()});
}

std::string badLevelText(const std::string& given) {
  // The limit comes from the constant that parseCompressionLevel tests, so the message and the
  // check change together.
  return formatMessage("cli.usage.bad-level", {given, std::to_string(kHighestCompressionLevel)});
}

}  // namespace miroha::cli
