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
#include "cli/unpack_command.h"

namespace miroha::cli {
namespace {

constexpr char kVersionLine[] = "miroha " MIROHA_VERSION;

constexpr char kOverview[] =
    "Usage: miroha COMMAND [OPTIONS] [--] FILE...\n"
    "\n"
    "Converts the game's PAK archives and GRP pictures into ordinary files.\n"
    "\n"
    "Commands:\n"
    "  convert      convert archives and pictures into files below a directory\n"
    "  test         decode everything as convert would, writing nothing\n"
    "  list         list the entries of archives\n"
    "  unpack       write the entries of archives unchanged, with a manifest\n"
    "  pack         build an archive from a directory\n"
    "  grp encode   encode a BMP or PNG picture as GRP\n"
    "  grp decode   decode a GRP picture to BMP or PNG\n"
    "  mount        show an archive as a read-only directory of converted files\n"
    "  unmount      end a mount\n"
    "  help         show this overview, or the help of a command\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this overview\n"
    "  -V, --version  show the version\n"
    "\n"
    "See 'miroha help COMMAND' for the options of a command, and miroha(1).\n";

// The command tree and what each command runs once parsed.
class Commands {
 public:
  Commands() : app_("Converts the game's PAK archives and GRP pictures", "miroha") {
    app_.set_help_flag("-h,--help", "Show this help");
    app_.get_formatter()->label("REQUIRED", "(required)");
    app_.get_formatter()->column_width(24);
    app_.footer("See miroha(1) for more.");
    add(addConvertCommand(app_, convert_),
        [this](const CLI::App& c) { return runConvert(c, convert_); });
    add(addTestCommand(app_, test_), [this](const CLI::App& c) { return runTest(c, test_); });
    add(addListCommand(app_, list_), [this](const CLI::App& c) { return runList(c, list_); });
    add(addUnpackCommand(app_, unpack_),
        [this](const CLI::App& c) { return runUnpack(c, unpack_); });
    add(addPackCommand(app_, pack_), [this](const CLI::App& c) { return runPack(c, pack_); });
    const GrpCommands grp = addGrpCommands(app_, grpEncode_, grpDecode_);
    grp.group->footer("See miroha(1) for more.");
    add(grp.encode, [this](const CLI::App& c) { return runGrpEncode(c, grpEncode_); });
    add(grp.decode, [this](const CLI::App& c) { return runGrpDecode(c, grpDecode_); });
    add(addMountCommand(app_, mount_), [this](const CLI::App& c) { return runMount(c, mount_); });
    add(addUnmountCommand(app_, unmount_),
        [this](const CLI::App& c) { return runUnmount(c, unmount_); });
    // "help" is answered before parsing; it is listed so that it is known.
    app_.add_subcommand("help", "Show the overview, or the help of a command")->allow_extras();
  }

  CLI::App& app() { return app_; }

  // The command `words` names ("convert", "grp encode"), or null.
  CLI::App* find(const std::vector<std::string>& words) {
    CLI::App* found = &app_;
    for (const std::string& word : words) {
      const std::vector<CLI::App*> named =
          found->get_subcommands([&](CLI::App* sub) { return sub->get_name() == word; });
      if (named.empty()) return nullptr;
      found = named.front();
    }
    return found == &app_ ? nullptr : found;
  }

  // Runs the deepest command that was parsed.
  int runParsed() {
    for (const auto& [command, run] : runs_) {
      if (command->parsed()) return run(*command);
    }
    return 2;
  }

 private:
  void add(CLI::App* command, std::function<int(const CLI::App&)> run) {
    command->footer("See miroha(1) for more.");
    runs_.emplace_back(command, std::move(run));
  }

  CLI::App app_;
  ConvertOptions convert_;
  TestOptions test_;
  ListOptions list_;
  UnpackOptions unpack_;
  PackOptions pack_;
  GrpOptions grpEncode_;
  GrpOptions grpDecode_;
  MountOptions mount_;
  UnmountOptions unmount_;
  std::vector<std::pair<CLI::App*, std::function<int(const CLI::App&)>>> runs_;
};

// "miroha grp encode" for the grp encode command.
std::string commandPath(const CLI::App* command) {
  std::string path;
  for (const CLI::App* at = command; at != nullptr; at = at->get_parent()) {
    path = path.empty() ? at->get_name() : at->get_name() + " " + path;
  }
  return path;
}

std::string helpOf(const CLI::App* command) {
  const CLI::App* parent = command->get_parent();
  return command->help(parent != nullptr ? commandPath(parent) : "");
}

int unknownCommand(const std::string& word) {
  printError(formatMessage("cli.usage.unknown-command", {word}));
  return 2;
}

// The deepest command whose name the arguments spell, for a usage error.
const CLI::App* commandNamedBy(Commands& commands, const std::vector<std::string>& arguments) {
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

}  // namespace

int runCommandLine(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.empty()) {
    std::fputs(kOverview, stderr);
    return 2;
  }
  const std::string& first = arguments[0];
  if (first == "-h" || first == "--help") {
    std::fputs(kOverview, stdout);
    return 0;
  }
  if (first == "-V" || first == "--version") {
    std::printf("%s\n", kVersionLine);
    return 0;
  }
  if (first.starts_with("-")) {
    printError(formatMessage("cli.usage.unknown-option", {first}));
    return 2;
  }

  Commands commands;
  if (first == "help") {
    if (arguments.size() == 1) {
      std::fputs(kOverview, stdout);
      return 0;
    }
    const std::vector<std::string> words(arguments.begin() + 1, arguments.end());
    const CLI::App* command = commands.find(words);
    if (command == nullptr || words[0] == "help") {
      if (words[0] == "help") {
        std::fputs(kOverview, stdout);
        return 0;
      }
      return unknownCommand(commands.find({words[0]}) == nullptr ? words[0] : words.back());
    }
    std::fputs(helpOf(command).c_str(), stdout);
    return 0;
  }
  if (commands.find({first}) == nullptr) return unknownCommand(first);

  try {
    commands.app().parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    const CLI::App* command = commandNamedBy(commands, arguments);
    std::fputs(helpOf(command).c_str(), stdout);
    return 0;
  } catch (const CLI::ParseError& error) {
    const CLI::App* command = commandNamedBy(commands, arguments);
    const std::string path = commandPath(command);
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
      return usageError(path, translate("cli.usage.missing-operand"));
    }
    return usageError(path, error.what());
  }
  return commands.runParsed();
}

}  // namespace miroha::cli
