/*
 * Registers the `text` command with its export, import and diff subcommands and carries them out.
 * Each run function checks its options before it reads an operand, then collects translation units
 * from archives, trees or catalogue files, and only then writes or prints a result. Export and
 * import return 1 when something went wrong along the way, even if they produced output, whereas
 * diff returns 0 once both sides could be read. Problems are printed as they are found, so that a
 * partial result comes with its reasons.
 */
#include "cli/text_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <regex>

#include "cli/common_options.h"
#include "cli/display.h"
#include "cli/messages.h"
#include "cli/paths.h"
#include "cli/text_kit.h"
#include "io/atomic_file.h"
#include "io/stream_window.h"
#include "platform/encoding.h"

namespace miroha::cli {
namespace {

constexpr char kExportPath[] = "miroha text export";
constexpr char kImportPath[] = "miroha text import";
constexpr char kDiffPath[] = "miroha text diff";

// The most a translation file may hold.
constexpr uint64_t kLargestCatalogue = uint64_t{512} << 20;

// Only ASCII letters are folded, independent of the locale, so "Texts.CSV" counts as CSV. An empty
// name or "-" has no extension and therefore means PO.
bool isCsvName(const std::string& name) {
  std::string extension = std::filesystem::path(name).extension().string();
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return extension == ".csv";
}

// Used by diff to tell a catalogue from an archive or tree. "-" has no extension, so a diff side
// given that way is not read as a catalogue.
bool isCatalogueName(const std::string& name) {
  std::string extension = std::filesystem::path(name).extension().string();
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return extension == ".po" || extension == ".pot" || extension == ".csv";
}

// --format read into `csv` (left alone when it is not given); false after
// the usage error was shown.
bool formatOf(const std::string& commandPath, const TextKitOptions& options, bool* csv) {
  // Without --format the caller's value stands, which export has already derived from the output
  // name.
  if (options.format.empty()) return true;
  if (options.format == "po") {
    *csv = false;
    return true;
  }
  if (options.format == "csv") {
    *csv = true;
    return true;
  }
  usageError(commandPath, formatMessage("cli.usage.bad-text-format", {options.format}));
  return false;
}

void printLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) printError(line);
}

// Reads a translation file (regular file, or "-" for standard input); false
// after saying why.
bool readCatalogue(const std::string& given, bool csv, TranslationFile* file) {
  std::string text;
  // O_NOCTTY keeps a terminal device opened by name from becoming the controlling terminal.
  const int descriptor =
      given == "-" ? STDIN_FILENO : ::open(given.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    printError(formatMessage("cli.log.with-reason", {given, systemReason(errno)}));
    return false;
  }
  struct stat info {};
  // Checked on the open descriptor, so what is tested is what gets read. Standard input is exempt,
  // since it is often a pipe.
  if (given != "-" && (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode))) {
    ::close(descriptor);
    printError(formatMessage("cli.input.not-regular", {given}));
    return false;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(descriptor, buffer, sizeof(buffer));
    // A read broken off by a signal before it got any data is simply tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Saved first, because close may overwrite errno before the reason is worded.
      const int error = errno;
      if (given != "-") ::close(descriptor);
      printError(formatMessage("cli.log.with-reason", {given, systemReason(error)}));
      return false;
    }
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
    // Tested after each block rather than from the file's size, which a pipe does not have; the
    // text can pass the limit by at most one buffer before reading stops.
    if (text.size() > kLargestCatalogue) {
      if (given != "-") ::close(descriptor);
      printError(formatMessage("cli.text.catalogue-too-large",
                               {given, std::to_string(kLargestCatalogue)}));
      return false;
    }
  }
  // Standard input is never closed here, as this function did not open it.
  if (given != "-") ::close(descriptor);
  file->shown = given;
  TranslationFileProblem problem;
  const bool read = csv ? readCsvCatalogue(text, &file->units, &problem)
                        : readPoCatalogue(text, &file->units, &problem);
  if (!read) {
    // The parser reports the line and what is wrong with it, so the user can find the place in the
    // file.
    printError(formatMessage("cli.text.bad-catalogue",
                             {given, std::to_string(problem.line), problem.what}));
    return false;
  }
  return true;
}

// The time of the export as a PO header gives it, in UTC.
std::string now() {
  const std::time_t seconds = std::time(nullptr);
  std::tm utc{};
  // The broken-down time must be UTC, because the format below writes a fixed +0000 offset.
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M+0000", &utc);
  return text;
}

bool writeOutput(const std::string& output, const std::string& content) {
  if (output.empty() || output == "-") {
    // The flush is part of the test: a full disk or closed pipe may show up only when the buffered
    // bytes are really written.
    return std::fwrite(content.data(), 1, content.size(), stdout) == content.size() &&
           std::fflush(stdout) == 0;
  }
  const bool ok = replaceFileWith(absoluteInternalPath(output).c_str(), content);
  if (!ok) {
    const int32_t reason = platform::lastSystemError();
    // The reason falls back to a general input/output error when the system recorded none, so the
    // message always has one.
    printError(formatMessage("cli.output.write-failed",
                             {output, systemReason(reason != 0 ? reason : EIO)}));
  }
  return ok;
}

// Units of one side of a diff: a catalogue file by its extension, else an
// archive or a tree.
bool sideUnits(const std::string& given, const TextOptions& text,
               std::vector<TranslationUnit>* units) {
  if (isCatalogueName(given)) {
    TranslationFile file;
    // Diff has no --format option, so the extension alone decides between CSV and PO.
    if (!readCatalogue(given, isCsvName(given), &file)) return false;
    *units = std::move(file.units);
    return true;
  }
  TextGathering gathering;
  const bool read = gatherTexts(given, text, false, &gathering);
  // Printed before the result is tested, so the reasons appear even when the side is given up.
  // Problems alone do not make the side fail.
  printLines(gathering.problems);
  if (!read) return false;
  *units = unitsOf(gathering, nullptr);
  return true;
}

}  // namespace

// CLI11 keeps references to the option structures and fills them while parsing, so they must
// outlive the parse. The returned pointers let the caller see which subcommand was chosen.
TextCommands addTextCommands(CLI::App& app, TextKitOptions& exportOptions,
                             TextKitOptions& importOptions, TextKitOptions& diffOptions) {
  TextCommands commands{};
  commands.group = app.add_subcommand("text", translate("cli.help.text-kit"));
  // Exactly one subcommand is needed; a bare `miroha text` is a usage error.
  commands.group->require_subcommand(1);

  CLI::App* exporting =
      commands.group->add_subcommand("export", translate("cli.help.text-kit.export"));
  exporting->add_option("-o,--output", exportOptions.output, translate("cli.help.text-kit.output"))
      ->type_name("FILE");
  exporting->add_option("--format", exportOptions.format, translate("cli.help.text-kit.format"))
      ->type_name("po|csv");
  // Takes one pattern each time it is given. As the target is a list, the option would otherwise
  // swallow the archive names that follow it.
  exporting
      ->add_option("--skip-lines", exportOptions.skipLines, translate("cli.help.text-kit.skip"))
      ->type_name("REGEX")
      ->allow_extra_args(false);
  exporting
      ->add_option("--language", exportOptions.language, translate("cli.help.text-kit.language"))
      ->type_name("LL");
  addTextOptions(exporting, exportOptions.text, true);
  exporting
      ->add_option("ARCHIVE", exportOptions.operands, translate("cli.help.text-kit.export.inputs"))
      ->type_name("")
      ->required();
  commands.exportCommand = exporting;

  CLI::App* importing =
      commands.group->add_subcommand("import", translate("cli.help.text-kit.import"));
  importing->add_option("--format", importOptions.format, translate("cli.help.text-kit.format"))
      ->type_name("po|csv");
  importing->add_option("--max-width", importOptions.maxWidth, translate("cli.help.text-kit.width"))
      ->type_name("N");
  importing->add_flag("--force", importOptions.force, translate("cli.help.text-kit.force"));
  addTextOptions(importing, importOptions.text, true);
  // One list holds both kinds of operand: runTextImport takes the last as the tree and those
  // before it as translation files.
  importing
      ->add_option("FILE", importOptions.operands, translate("cli.help.text-kit.import.operands"))
      ->type_name("")
      ->required();
  commands.importCommand = importing;

  CLI::App* diffing = commands.group->add_subcommand("diff", translate("cli.help.text-kit.diff"));
  diffing->add_flag("--stats", diffOptions.stats, translate("cli.help.text-kit.stats"));
  addTextOptions(diffing, diffOptions.text, true);
  diffing->add_option("OLD", diffOptions.operands, translate("cli.help.text-kit.diff.operands"))
      ->type_name("")
      ->required();
  commands.diffCommand = diffing;
  return commands;
}

int runTextExport(const CLI::App&, const TextKitOptions& options) {
  // The output's extension sets the default, which an explicit --format then overrides, so `-o
  // texts.csv --format po` writes PO.
  bool csv = isCsvName(options.output);
  if (!formatOf(kExportPath, options, &csv)) return 2;
  // A language code as the header's field takes it (letters, digits, '_',
  // '@', '-').
  if (options.language.empty() ||
      options.language.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                         "0123456789_@-") != std::string::npos) {
    return usageError(kExportPath, formatMessage("cli.usage.bad-language", {options.language}));
  }
  TextOptions text;
  std::string problem;
  if (!textOptionsFrom(options.text, &text, &problem)) return usageError(kExportPath, problem);
  std::optional<std::regex> skip;
  if (!options.skipLines.empty()) {
    std::string pattern;
    for (const std::string& one : options.skipLines) {
      // Each pattern is compiled alone first, so the error names the one at fault. It also refuses
      // pieces such as "a)(b" that would only become valid once wrapped in a group.
      try {
        (void)std::regex(one, std::regex::ECMAScript);
      } catch (const std::regex_error&) {
        return usageError(kExportPath, formatMessage("cli.usage.bad-regex", {one}));
      }
      pattern += (pattern.empty() ? "(?:" : "|(?:") + one + ")";
    }
    skip.emplace(pattern, std::regex::ECMAScript | std::regex::optimize);
  }
  TextGathering gathering;
  bool failed = false;
  std::string project;
  for (const std::string& input : options.operands) {
    // One failing input does not stop the others: the call runs for each operand, and the failure
    // is only remembered for the exit status.
    failed |= !gatherTexts(input, text, false, &gathering);
  }
  for (const ArchiveTexts& archive : gathering.archives) {
    project += (project.empty() ? "" : ", ") + archive.name;
  }
  printLines(gathering.problems);
  failed |= !gathering.problems.empty();
  const std::vector<TranslationUnit> units = unitsOf(gathering, skip ? &*skip : nullptr);
  const std::string content =
      csv ? csvCatalogue(units) : poCatalogue(units, PoHeader{project, options.language, now()});
  // Whatever could be gathered is written even after failures, and the status of 1 then tells that
  // the export may be incomplete.
  if (!writeOutput(options.output, content)) return 1;
  return failed ? 1 : 0;
}

int runTextImport(const CLI::App&, const TextKitOptions& options) {
  if (options.operands.size() < 2) {
    return usageError(kImportPath, translate("cli.usage.missing-operand"));
  }
  bool csvForced = false;
  // Remembered apart from the value, because a given format applies to all files, while otherwise
  // each file goes by its own extension.
  const bool formatGiven = !options.format.empty();
  if (!formatOf(kImportPath, options, &csvForced)) return 2;
  std::optional<uint64_t> maxWidth;
  if (!options.maxWidth.empty()) {
    const std::string& given = options.maxWidth;
    // At most nine digits keeps the number at or below 999999999, so std::stoul cannot overflow.
    // Zero is refused, and leading zeros are accepted: "007" means 7.
    if (given.size() > 9 || given.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(given) == 0) {
      return usageError(kImportPath, formatMessage("cli.usage.bad-width", {given}));
    }
    maxWidth = std::stoul(given);
  }
  TextOptions text;
  std::string problem;
  if (!textOptionsFrom(options.text, &text, &problem)) return usageError(kImportPath, problem);

  std::vector<TranslationFile> files;
  // Stops before the last operand, which is the tree. The first file that cannot be read ends the
  // import before the tree is looked at.
  for (size_t i = 0; i + 1 < options.operands.size(); ++i) {
    const std::string& given = options.operands[i];
    TranslationFile file;
    if (!readCatalogue(given, formatGiven ? csvForced : isCsvName(given), &file)) return 1;
    files.push_back(std::move(file));
  }
  TextGathering tree;
  const bool read = gatherTexts(options.operands.back(), text, true, &tree);
  printLines(tree.problems);
  if (!read) return 1;

  // The whole plan is worked out and judged before writeImport is called, so a refused import
  // leaves the tree untouched.
  const ImportPlan plan = planImport(tree, files, maxWidth);
  for (const TranslationProblem& unknown : plan.unknown) printError(unknown.worded());
  for (const TranslationProblem& fault : plan.problems) printError(fault.worded());
  // Only problems block the import, and --force lifts that. Unknown entries are reported without
  // blocking, though they still make the exit status 1.
  if (!plan.problems.empty() && !options.force) {
    printError(formatCounted("cli.text.import-refused", plan.problems.size(),
                             {std::to_string(plan.problems.size())}));
    return 1;
  }
  uint64_t written = 0;
  const std::vector<std::string> failures = writeImport(tree, plan, &written);
  printLines(failures);
  // With --force the import goes ahead, but the problems it overrode still count here, so a script
  // can tell it from a faultless one.
  const bool clean =
      plan.problems.empty() && plan.unknown.empty() && failures.empty() && tree.problems.empty();
  return clean ? 0 : 1;
}

int runTextDiff(const CLI::App&, const TextKitOptions& options) {
  if (options.operands.size() != 2) {
    // The two cases are worded apart: too few operands is a missing one, more than two is its own
    // message.
    return usageError(kDiffPath,
                      translate(options.operands.size() < 2 ? "cli.usage.missing-operand"
                                                            : "cli.usage.text-diff-operands"));
  }
  TextOptions text;
  std::string problem;
  if (!textOptionsFrom(options.text, &text, &problem)) return usageError(kDiffPath, problem);
  std::vector<TranslationUnit> before;
  std::vector<TranslationUnit> after;
  if (!sideUnits(options.operands[0], text, &before)) return 1;
  if (!sideUnits(options.operands[1], text, &after)) return 1;
  // The result refers to units by pointer, so both vectors must stay alive and unchanged until the
  // loops below are done.
  const UnitDiff diff = diffUnits(before, after);
  if (!options.stats) {
    for (const TranslationUnit* unit : diff.added) {
      std::printf("+ %s: %s\n", escapeForDisplay(unit->location).c_str(),
                  escapeForDisplay(unit->source).c_str());
    }
    // Listed under the new side's location, with the old text before the arrow and the new one
    // after it.
    for (const auto& [was, now] : diff.changed) {
      std::printf("~ %s: %s -> %s\n", escapeForDisplay(now->location).c_str(),
                  escapeForDisplay(was->source).c_str(), escapeForDisplay(now->source).c_str());
    }
    for (const TranslationUnit* unit : diff.removed) {
      std::printf("- %s: %s\n", escapeForDisplay(unit->location).c_str(),
                  escapeForDisplay(unit->source).c_str());
    }
  }
  // Printed with or without --stats, which only suppresses the lists above. The plural form
  // follows the unchanged count, the last of the four numbers.
  std::printf("%s\n",
              formatCounted("cli.text.diff-stats", diff.unchanged,
                            {std::to_string(diff.added.size()), std::to_string(diff.changed.size()),
                             std::to_string(diff.removed.size()), std::to_string(diff.unchanged)})
                  .c_str());
  // Differences do not change the status, unlike the `diff` tool, which returns 1 for them.
  return 0;
}

}  // namespace miroha::cli
