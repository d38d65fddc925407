/*
 * Builds the command tree, answers help and version requests itself, and gives the remaining
 * command lines to CLI11 before running the one command that was parsed. Each command is
 * registered with an option struct and a callback in the same Commands object, so what parsing
 * stores there is what the run later reads. Words the parser does not know are kept as leftovers
 * and checked before anything runs. Help and version return 0, usage errors return 2, and
 * otherwise the status is the command's own.
 */
#include "cli/command_line.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cli/common_options.h"
#include "cli/convert_command.h"
#include "cli/display.h"
#include "cli/grp_commands.h"
#include "cli/list_command.h"
#include "cli/messages.h"
#include "cli/mount_command.h"
#include "cli/pack_command.h"
#include "cli/text_command.h"
#include "cli/thumbnail_command.h"
#include "cli/unpack_command.h"
#include "cli/usage.h"
#include "output/image_encoders.h"

namespace miroha::cli {
namespace {

// Adjacent literals are joined at compile time, so MIROHA_VERSION has to be defined as a quoted
// string.
constexpr char kVersionLine[] = "miroha " MIROHA_VERSION;

// The command tree and what each command runs once parsed. Descriptions are
// translated as they are registered: the help shows them as they are.
class Commands {
 public:
  // The callbacks registered below capture this, so the object must stay at one address from here
  // until run() returns.
  Commands() : app_(translate("cli.help.program"), "miroha") {
    app_.set_help_flag("-h,--help", translate("cli.help.option.help"));
    // One command per run: an operand named like a command ("list") is an
    // operand, not a second command.
    app_.require_subcommand(0, 1);
    add(addConvertCommand(app_, convert_),
        [this](const CLI::App& c) { return runConvert(c, convert_); });
    add(addTestCommand(app_, test_), [this](const CLI::App& c) { return runTest(c, test_); });
    add(addListCommand(app_, list_), [this](const CLI::App& c) { return runList(c, list_); });
    add(addUnpackCommand(app_, unpack_),
        [this](const CLI::App& c) { return runUnpack(c, unpack_); });
    add(addPackCommand(app_, pack_), [this](const CLI::App& c) { return runPack(c, pack_); });
    // A group has nothing to run, so it bypasses add() and needs allow_extras set by hand. It has
    // no entry in runs_, so parsedCommand() never returns it.
    const GrpCommands grp = addGrpCommands(app_, grpEncode_, grpDecode_);
    grp.group->allow_extras();
    add(grp.encode, [this](const CLI::App& c) { return runGrpEncode(c, grpEncode_); });
    add(grp.decode, [this](const CLI::App& c) { return runGrpDecode(c, grpDecode_); });
    const TextCommands text = addTextCommands(app_, textExport_, textImport_, textDiff_);
    text.group->allow_extras();
    add(text.exportCommand, [this](const CLI::App& c) { return runTextExport(c, textExport_); });
    add(text.importCommand, [this](const CLI::App& c) { return runTextImport(c, textImport_); });
    add(text.diffCommand, [this](const CLI::App& c) { return runTextDiff(c, textDiff_); });
    add(addMountCommand(app_, mount_), [this](const CLI::App& c) { return runMount(c, mount_); });
    add(addUnmountCommand(app_, unmount_),
        [this](const CLI::App& c) { return runUnmount(c, unmount_); });
    add(addThumbnailCommand(app_, thumbnail_),
        [this](const CLI::App& c) { return runThumbnail(c, thumbnail_); });
    // "help" is answered before parsing; it is listed so that it is known.
    app_.add_subcommand("help", translate("cli.help.command.help"))->allow_extras();
  }

  CLI::App& app() { return app_; }

  // The command `words` names ("convert", "grp encode"), or null.
  CLI::App* find(const std::vector<std::string>& words) {
    CLI::App* found = &app_;
    for (const std::string& word : words) {
      // With a filter, CLI11 searches all registered subcommands; without one it would list only
      // those already parsed. Callers need this lookup before parsing.
      const std::vector<CLI::App*> named =
          found->get_subcommands([&](CLI::App* sub) { return sub->get_name() == word; });
      if (named.empty()) return nullptr;
      found = named.front();
    }
    // An empty word list leaves found at the root, which is not a command, so it gives null as
    // well.
    return found == &app_ ? nullptr : found;
  }

  std::vector<std::string> commandNames() {
    std::vector<std::string> names;
    for (const CLI::App* command : app_.get_subcommands([](CLI::App*) { return true; })) {
      names.push_back(command->get_name());
    }
    return names;
  }

  // The parsed command that runs, or null.
  CLI::App* parsedCommand() {
    // Only registered commands are tried, so for "grp encode" this gives encode although its group
    // was parsed too.
    for (const auto& [command, run] : runs_) {
      if (command->parsed()) return command;
    }
    return nullptr;
  }

  int run(CLI::App* command) {
    for (const auto& [registered, run] : runs_) {
      if (registered == command) return run(*command);
    }
    return 2;
  }

 private:
  // Every command takes what it does not know as left over, so that the
  // complaint about it is ours (wordLeftovers), in the user's language.
  void add(CLI::App* command, std::function<int(const CLI::App&)> run) {
    // Without this, CLI11 would throw its own error for an unknown word instead of leaving it for
    // the check after the parse.
    command->allow_extras();
    runs_.emplace_back(command, std::move(run));
  }

  CLI::App app_;
  // The option structs are members because the callbacks read them after the constructor has
  // returned.
  ConvertOptions convert_;
  TestOptions test_;
  ListOptions list_;
  UnpackOptions unpack_;
  PackOptions pack_;
  GrpOptions grpEncode_;
  GrpOptions grpDecode_;
  MountOptions mount_;
  UnmountOptions unmount_;
  TextKitOptions textExport_;
  TextKitOptions textImport_;
  TextKitOptions textDiff_;
  ThumbnailOptions thumbnail_;
  // The command pointers refer to nodes that app_ owns, and run() matches them by address.
  std::vector<std::pair<CLI::App*, std::function<int(const CLI::App&)>>> runs_;
};

// The deepest command whose name the arguments spell, for a usage error.
const CLI::App* commandNamedBy(Commands& commands, const std::vector<std::string>& arguments) {
  // Grows the path a word at a time and stops at the first word that names no command. For "grp
  // encode a.bmp" it finds grp, then grp encode, and stops at a.bmp, giving encode. An option
  // between the names ends the search too, and an unknown first word gives the root.
  std::vector<std::string> words;
  const CLI::App* found = &commands.app();
  for (const std::string& argument : arguments) {
    words.push_back(argument);
    const CLI::App* deeper = commands.find(words);
    if (deeper == nullptr) break;
    found = deeper;
  }
  return found;
}

int unknownCommand(Commands& commands, const std::string& word) {
  // An empty result means that no name is close enough to suggest.
  const std::string near = nearestName(word, commands.commandNames());
  printError(near.empty() ? formatMessage("cli.usage.unknown-command", {word})
                          : formatMessage("cli.usage.unknown-command.suggest", {word, near}));
  return 2;
}

int unknownProgramOption(const std::string& word) {
  // Only the part before "=" is compared, so "--hepl=x" is matched as "--hepl", while the message
  // quotes the whole word. Without a "=", find gives npos and substr keeps everything.
  const std::string near =
      nearestName(word.substr(0, word.find('=')), {"--help", "--version", "-h", "-V"});
  printError(near.empty() ? formatMessage("cli.usage.unknown-option", {word})
                          : formatMessage("cli.usage.unknown-option.suggest", {word, near}));
  return 2;
}

}  // namespace

int runCommandLine(int argc, char** argv) {
  // Skips the program name, so argc must be at least 1.
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  Commands commands;
  if (arguments.empty()) {
    std::fputs(overviewText(commands.app()).c_str(), stderr);
    return 2;
  }
  // Only the first argument is tested for the program's own options; a --help after a command goes
  // through the parser and shows that command's help.
  const std::string& first = arguments[0];
  if (first == "-h" || first == "--help") {
    std::fputs(overviewText(commands.app()).c_str(), stdout);
    return 0;
  }
  if (first == "-V" || first == "--version") {
    std::printf("%s\n", kVersionLine);
    return 0;
  }
  // Whatever still begins with a dash stands before any command, so it is refused here and the
  // parser never sees it.
  if (first.starts_with("-")) return unknownProgramOption(first);

  if (first == "help") {
    const std::vector<std::string> words(arguments.begin() + 1, arguments.end());
    if (words.empty() || words[0] == "help") {
      std::fputs(overviewText(commands.app()).c_str(), stdout);
      return 0;
    }
    // The picture formats `-f` takes, one a line, as the encoder table
    // gives them (for the shell's completion and for scripts).
    if (words.size() == 1 && words[0] == "formats") {
      for (const std::string& name : imageFormatNames()) std::printf("%s\n", name.c_str());
      return 0;
    }
    if (const CLI::App* command = commands.find(words)) {
      std::fputs(helpText(*command).c_str(), stdout);
      return 0;
    }
    // The lookup failed, so find out how far the words were right. An unknown first word gets a
    // suggestion from the command names; for "help grp foo" the group is known, and the error is
    // reported against grp with foo as the culprit.
    if (commands.find({words[0]}) == nullptr) return unknownCommand(commands, words[0]);
    const CLI::App* group = commandNamedBy(commands, words);
    return usageError(commandPath(*group), wordUnknownCommand(words.back(), *group));
  }
  if (commands.find({first}) == nullptr) return unknownCommand(commands, first);

  // The guard must outlive the parse, because wording a parse error or the leftovers needs it
  // again.
  ArgumentGuard guard(arguments);
  guard.protect(commands.app());
  try {
    std::vector<std::string> parsed = guard.forParser();
    // CLI11's vector overload reads the arguments from the back and removes them as it goes, so it
    // gets a separate vector in that reversed order, and the original arguments stay whole for
    // commandNamedBy.
    commands.app().parse(parsed);
  } catch (const CLI::CallForHelp&) {
    // This handler must come before the next one: CallForHelp derives from ParseError and would
    // otherwise be reported as a usage error.
    std::fputs(helpText(*commandNamedBy(commands, arguments)).c_str(), stdout);
    return 0;
  } catch (const CLI::ParseError& error) {
    const CLI::App* command = commandNamedBy(commands, arguments);
    return usageError(commandPath(*command), wordParseError(error, *command, guard));
  }
  CLI::App* command = commands.parsedCommand();
  // Nothing in runs_ was parsed, as when the words name a group alone.
  if (command == nullptr) return 2;
  // allow_extras lets unknown words through the parse, so this test must come before the run, or a
  // mistyped option would be ignored and the command would start.
  if (const std::string problem = wordLeftovers(*command, guard); !problem.empty()) {
    return usageError(commandPath(*command), problem);
  }
  return commands.run(command);
}

}  // namespace miroha::cli
