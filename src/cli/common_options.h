// Options and diagnostics that several commands share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace miroha::cli {

// --include GLOB / --exclude GLOB, repeatable, one pattern each time.
struct SelectionOptions {
  std::vector<std::string> include;
  std::vector<std::string> exclude;
};
void addSelectionOptions(CLI::App* command, SelectionOptions& options);

// -v / --verbose and -q / --quiet, which exclude each other; `verboseHelp`
// is the catalogue key of what -v does (null: it lists the files written).
struct VerbosityOptions {
  bool verbose = false;
  bool quiet = false;
};
void addVerbosityOptions(CLI::App* command, VerbosityOptions& options,
                         const char* verboseHelp = nullptr);

// --json: the events as JSON Lines on standard output (cli/json_events.h);
// `help` is the catalogue key of its help.
void addJsonEventsOption(CLI::App* command, bool* json, const char* help = "cli.help.json-events");

// -j N / --jobs N, checked by parseJobs: a count of workers, 0 for every
// processor online; none for anything else.
void addJobsOption(CLI::App* command, std::string* jobs);
std::optional<unsigned> parseJobs(const std::string& text);

// --memory SIZE and --no-bomb-guard, for the commands that run a conversion.
struct MemoryOptions {
  std::string memory;  // as given; empty: the default budget
  bool noBombGuard = false;
};
void addMemoryOptions(CLI::App* command, MemoryOptions& options);
// The bytes a --memory SIZE stands for: a whole number with an optional
// unit K, M, G or T (powers of 1024; "KiB", "MB" and the like read the same,
// lower case too); 0 for an empty text; false for anything else, or for
// less than 1 MiB.
bool parseMemorySize(const std::string& text, uint64_t* bytes);

// -l N / --level N: the PNG level the text names, 0 to 9 as zlib's and 10
// to kHighestCompressionLevel for slower ones, written without a sign or
// leading zeros; -1 for anything else.
int32_t parseCompressionLevel(const std::string& text);

// `items` joined as a sentence of the user's language lists them ("a, b or
// c"), with the catalogue's separators.
std::string wordedList(const std::vector<std::string>& items);
// The image encoders of the table, worded as a list: their extensions
// (".bmp, .png or .webp") or their labels ("BMP, PNG or WebP").
std::string imageEncoderList(bool extensions);

// The picture formats -f takes (imageFormatNames(), in table order) as a
// sentence of the user's language lists them: "bmp, png or png-alpha",
// "bmp、png、png-alpha". The separators are catalogue texts.
std::string imageFormatChoiceList();
// The help of an -f option: the catalogue text `key` with its %s filled with
// imageFormatChoiceList().
std::string formatOptionHelp(const char* key);
// The help of an -l option: the catalogue text `key` with its %s filled with
// the highest level.
std::string levelOptionHelp(const char* key);
// The complaints about a value of -f or -l that is none of those offered.
std::string unknownFormatText(const std::string& given);
std::string badLevelText(const std::string& given);

// "miroha: <text>" on standard error, escaped.
void printError(const std::string& text);

// A usage error of `commandPath` ("miroha convert"): the text, then where to
// read more. Returns the exit status 2.
int usageError(const std::string& commandPath, const std::string& text);

}  // namespace miroha::cli
