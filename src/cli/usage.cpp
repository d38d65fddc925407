/*
 * Words everything the command line says about its own use: help pages, the overview of commands,
 * and the sentences for arguments that cannot be parsed. ArgumentGuard works on both sides of the
 * parser: it masks arguments CLI11 would misread, unmasks them as option values are taken, and
 * remembers the last value for the error texts. So the guard is built first, protect() runs once
 * the options are registered, and the word... functions are called after the parse with the same
 * guard. Help text is laid out by appendRow and wrap, which count display columns, not bytes.
 */
#include "cli/usage.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdint>

#include "cli/display.h"
#include "cli/messages.h"
#include "platform/encoding.h"

namespace miroha::cli {
namespace {

// A stand-in is this control character followed by the original's position.
constexpr char kStandIn = '\x1f';
// Help lines are wrapped to this many columns; descriptions start here.
constexpr size_t kHelpColumns = 79;
// Leaves 79 - 24 = 55 columns for the description text.
constexpr size_t kDescriptionColumn = 24;

// CLI11 takes a bracketed argument for a list of values and would split it, so a file named
// "[a,b]" has to be masked. "[]" counts as well.
bool readAsList(const std::string& argument) {
  return argument.size() >= 2 && argument.front() == '[' && argument.back() == ']';
}

// Characters a line may not begin with: closing punctuation, in Japanese
// and in ASCII.
bool closesText(const std::string& character) {
  // Each entry is one whole UTF-8 character, because wrap compares characters and not bytes.
  static const char* const kClosing[] = {
      "、", "。", "，", "．", "）", "」", "』", "・", "ー", "ぁ", "ぃ", "ぅ", "ぇ", "ぉ", "っ",
      "ゃ", "ゅ", "ょ", "ァ", "ィ", "ゥ", "ェ", "ォ", "ッ", "ャ", "ュ", "ョ", ")",  ",",  ".",
      ";",  ":",  "!",  "?"};
  return std::find(std::begin(kClosing), std::end(kClosing), character) != std::end(kClosing);
}

// `text` broken into lines of at most `width` columns. A line may break at
// a space, and between two characters of which one is not ASCII (Japanese
// has no spaces), but not before closing punctuation; a word longer than a
// line is cut.
std::vector<std::string> wrap(const std::string& text, size_t width) {
  // Split into characters first, so that no line break can fall inside a UTF-8 sequence.
  std::vector<std::string> characters;
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    size_t length = platform::decodeUtf8(text, i, &cp);
    // A byte that cannot be decoded stands as a character of its own; without this the loop would
    // never advance.
    if (length == 0) length = 1;
    characters.push_back(text.substr(i, length));
    i += length;
  }
  std::vector<std::string> lines;
  std::string line;
  size_t used = 0;
  size_t lastBreak = std::string::npos;  // where in `line` it may be broken
  for (size_t c = 0; c < characters.size(); ++c) {
    const std::string& character = characters[c];
    // Spaces are dropped at the start of a line, including those that follow a break.
    if (line.empty() && character == " ") continue;
    const bool wide = static_cast<unsigned char>(character[0]) >= 0x80;
    const bool afterWide =
        c > 0 && static_cast<unsigned char>(characters[c - 1][0]) >= 0x80;
    // The break lies before this character, so it is noted before the width check below: when this
    // very character is the one that does not fit, the line can end right here.
    if (!line.empty() && character != " " && (wide || afterWide) && !closesText(character)) {
      lastBreak = line.size();
    }
    const size_t columns = displayWidth(character);
    // A space never starts a new line, even past the width, since trailing spaces are trimmed when
    // the line is finished. The test for an empty line lets a character wider than the whole width
    // still be placed.
    if (used + columns > width && !line.empty() && character != " ") {
      std::string rest;
      // What follows the last break moves to the next line. With no break noted, `rest` stays
      // empty and the word is cut where the line is full.
      if (lastBreak != std::string::npos && lastBreak > 0) {
        rest = line.substr(lastBreak);
        line.resize(lastBreak);
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      lines.push_back(line);
      line = rest;
      used = displayWidth(line);
      // The old position pointed into the line just finished and means nothing in the rest.
      lastBreak = std::string::npos;
    }
    // The break lies after the space, so the space stays on the old line and is trimmed there.
    // With "ab cd" and a width of 4, the "d" does not fit, lastBreak is 3, and the lines become
    // "ab" and "cd".
    if (character == " ") lastBreak = line.size() + 1;
    line += character;
    used += columns;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Two columns: `head` at the indent, `description` wrapped beside it, or
// below it when the head is too wide.
void appendRow(std::string& out, const std::string& head, const std::string& description) {
  std::string line = "  " + head;
  const size_t headWidth = displayWidth(line);
  const std::vector<std::string> lines = wrap(description, kHelpColumns - kDescriptionColumn);
  size_t first = 0;
  // At least two spaces must separate the columns, so with the indent a head may take up to 20
  // columns. "-o, --output DIR" makes a line of 18 columns and gets 6 spaces of padding; a longer
  // head keeps its line to itself, and the description starts on the next one.
  if (headWidth + 2 <= kDescriptionColumn && !lines.empty()) {
    line += std::string(kDescriptionColumn - headWidth, ' ') + lines[0];
    first = 1;
  }
  out += line + "\n";
  for (size_t i = first; i < lines.size(); ++i) {
    out += std::string(kDescriptionColumn, ' ') + lines[i] + "\n";
  }
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

// "-o, --output DIR" for an option; "FILE..." for an operand.
std::string optionHead(const CLI::Option& option) {
  if (option.get_positional()) {
    return option.get_name() + (option.get_items_expected_max() > 1 ? "..." : "");
  }
  std::vector<std::string> names;
  for (const std::string& name : option.get_snames()) names.push_back("-" + name);
  for (const std::string& name : option.get_lnames()) names.push_back("--" + name);
  std::string head = joined(names, ", ");
  const std::string type = option.get_type_name();
  // A type size of 0 marks a flag, which takes no value to show.
  if (option.get_type_size() != 0 && !type.empty()) head += " " + type;
  return head;
}

// The name an option is spoken of by: its long name, else its short one.
std::string optionWord(const CLI::Option& option) {
  if (option.get_positional()) return option.get_name();
  if (!option.get_lnames().empty()) return "--" + option.get_lnames().front();
  if (!option.get_snames().empty()) return "-" + option.get_snames().front();
  return option.get_name();
}

std::vector<const CLI::App*> commandsOf(const CLI::App& app) {
  // The filter accepting everything is needed: without one, CLI11 returns just the subcommands
  // that were parsed.
  return app.get_subcommands([](const CLI::App*) { return true; });
}

// "[OPTIONS] [--] FILE..." and the like, for the usage line.
std::string usageTail(const CLI::App& command) {
  std::string tail;
  const std::vector<const CLI::App*> commands = commandsOf(command);
  // A group of commands shows neither its options nor its operands here; those belong to the usage
  // lines of its subcommands.
  if (!commands.empty()) return " " + translate("cli.help.command-placeholder") + " ...";
  tail += " " + translate("cli.help.options-placeholder");
  std::string operands;
  for (const CLI::Option* option : command.get_options()) {
    if (!option->get_positional()) continue;
    const std::string head = optionHead(*option);
    operands += " " + (option->get_required() ? head : "[" + head + "]");
  }
  if (!operands.empty()) tail += " [--]" + operands;
  return tail;
}

}  // namespace

ArgumentGuard::ArgumentGuard(const std::vector<std::string>& arguments) : arguments_(arguments) {
  bool afterSeparator = false;
  for (const std::string& argument : arguments) {
    if (!afterSeparator && argument == "--") {
      afterSeparator = true;
      continue;
    }
    if (!afterSeparator) before_.push_back(argument);
    if (afterSeparator || readAsList(argument) ||
        (!argument.empty() && argument[0] == kStandIn)) {
      parsed_.push_back(std::string(1, kStandIn) + std::to_string(originals_.size()));
      originals_.push_back(argument);
    } else {
      parsed_.push_back(argument);
    }
  }
}

ArgumentGuard::~ArgumentGuard() = default;

std::vector<std::string> ArgumentGuard::forParser() const {
  // CLI11 takes a vector of arguments last one first.
  return std::vector<std::string>(parsed_.rbegin(), parsed_.rend());
}

std::string ArgumentGuard::original(const std::string& argument) const {
  if (argument.size() < 2 || argument[0] != kStandIn) return argument;
  size_t index = 0;
  for (size_t i = 1; i < argument.size(); ++i) {
    if (argument[i] < '0' || argument[i] > '9') return argument;
    index = index * 10 + static_cast<size_t>(argument[i] - '0');
    // Checked after each digit, so a long row of digits is turned down before the index can
    // overflow.
    if (index >= originals_.size()) return argument;
  }
  return originals_[index];
}

// Reaches only options registered by now, in this command and those below it. The validators keep
// a pointer to this guard, so it must stay in place and outlive the parse.
void ArgumentGuard::protect(CLI::App& app) {
  for (CLI::Option* option : app.get_options()) {
    if (option->get_type_size() == 0) continue;  // a flag
    const std::string name = optionWord(*option);
    option->transform(CLI::Validator(
        [this, name](std::string& value) {
          value = original(value);
          lastOption_ = name;
          lastValue_ = value;
          return std::string();
        },
        "", "operand-guard"));
  }
  for (CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) protect(*command);
}

std::string commandPath(const CLI::App& command) {
  std::string path;
  // Walks from the command up to the program, putting each parent's name in front.
  for (const CLI::App* at = &command; at != nullptr; at = at->get_parent()) {
    path = path.empty() ? at->get_name() : at->get_name() + " " + path;
  }
  return path;
}

std::string helpText(const CLI::App& command) {
  std::string out = formatMessage("cli.help.usage", {commandPath(command) + usageTail(command)});
  out += "\n\n";
  for (const std::string& line : wrap(command.get_description(), kHelpColumns)) out += line + "\n";

  const std::vector<const CLI::App*> commands = commandsOf(command);
  if (!commands.empty()) {
    out += "\n" + translate("cli.help.commands") + "\n";
    for (const CLI::App* sub : commands) appendRow(out, sub->get_name(), sub->get_description());
  }
  bool operands = false;
  for (const CLI::Option* option : command.get_options()) {
    if (!option->get_positional()) continue;
    // The heading waits for the first operand, so a command without operands has no empty section.
    if (!operands) out += "\n" + translate("cli.help.operands") + "\n";
    operands = true;
    appendRow(out, optionHead(*option), option->get_description());
  }
  out += "\n" + translate("cli.help.options") + "\n";
  for (const CLI::Option* option : command.get_options()) {
    if (option->get_positional()) continue;
    appendRow(out, optionHead(*option), option->get_description());
  }
  out += "\n" + translate("cli.help.footer") + "\n";
  return out;
}

std::string overviewText(const CLI::App& app) {
  std::string out = formatMessage(
      "cli.help.usage", {app.get_name() + " " + translate("cli.help.command-placeholder") + " " +
                         translate("cli.help.options-placeholder") + " [--] FILE..."});
  out += "\n\n";
  for (const std::string& line : wrap(translate("cli.help.program"), kHelpColumns)) {
    out += line + "\n";
  }
  out += "\n" + translate("cli.help.commands") + "\n";
  for (const CLI::App* command : commandsOf(app)) {
    // A group is replaced by its subcommands, listed under both names, so every row is something
    // that can be typed as it stands.
    const std::vector<const CLI::App*> inner = commandsOf(*command);
    if (inner.empty()) {
      appendRow(out, command->get_name(), command->get_description());
      continue;
    }
    for (const CLI::App* sub : inner) {
      appendRow(out, command->get_name() + " " + sub->get_name(), sub->get_description());
    }
  }
  out += "\n" + translate("cli.help.options") + "\n";
  appendRow(out, "-h, --help", translate("cli.help.option.overview"));
  appendRow(out, "-V, --version", translate("cli.help.option.version"));
  out += "\n" + translate("cli.help.overview-footer") + "\n";
  return out;
}

// Returns the candidate closest to `word`, or an empty string when none is close enough. Lengths
// and distances count bytes.
std::string nearestName(const std::string& word, const std::vector<std::string>& candidates) {
  // Optimal string alignment distance: a swap of two neighbours is one slip.
  const auto distance = [](const std::string& a, const std::string& b) {
    // d[i][j] is the distance between the first i bytes of `a` and the first j of `b`; row and
    // column 0 stand for an empty string, reached by deleting or inserting everything.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
      for (size_t j = 1; j <= b.size(); ++j) {
        const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
        d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
        // The last two bytes are the same pair the other way round: "unpakc" is 1 from "unpack" by
        // this step, where two replacements would cost 2.
        if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
          d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
      }
    }
    return d[a.size()][b.size()];
  };
  std::string best;
  size_t bestDistance = SIZE_MAX;
  for (const std::string& candidate : candidates) {
    // A word that begins a name ("--forma") is meant for it.
    size_t d = candidate.size() > word.size() && word.size() >= 3 &&
                       candidate.compare(0, word.size(), word) == 0
                   ? 1
                   : distance(word, candidate);
    // Strictly less, so the earlier candidate wins a tie.
    if (d < bestDistance) {
      bestDistance = d;
      best = candidate;
    }
  }
  // Up to a third of the word may be wrong, at least one character and at
  // most three.
  const size_t allowed = std::clamp<size_t>(word.size() / 3, 1, 3);
  // A word of 7 bytes allows 7 / 3 = 2 slips. The second test refuses a match that shares nothing
  // with the word: for a single letter, distance 1 would fit any other letter. It also turns down
  // an empty word, and without candidates the distance stays at SIZE_MAX and fails the first test.
  return bestDistance <= allowed && bestDistance < word.size() ? best : std::string();
}

std::vector<std::string> optionNames(const CLI::App& command) {
  std::vector<std::string> names;
  for (const CLI::Option* option : command.get_options()) {
    if (option->get_positional()) continue;
    // Long names come before short ones, so nearestName prefers an option's long name when both
    // are equally near.
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

namespace {

std::string unknownOption(const std::string& given, const CLI::App& command) {
  // Compared without its value, as "--outptu=x" would otherwise be too far from "--output"; the
  // message still shows the argument as typed.
  const std::string name = given.substr(0, given.find('='));
  const std::string near = nearestName(name, optionNames(command));
  return near.empty() ? formatMessage("cli.usage.unknown-option-of", {given})
                      : formatMessage("cli.usage.unknown-option.suggest", {given, near});
}

}  // namespace

std::string wordUnknownCommand(const std::string& word, const CLI::App& command) {
  std::vector<std::string> names;
  for (const CLI::App* sub : commandsOf(command)) names.push_back(sub->get_name());
  const std::string near = nearestName(word, names);
  return near.empty() ? formatMessage("cli.usage.unknown-subcommand", {word})
                      : formatMessage("cli.usage.unknown-subcommand.suggest", {word, near});
}

namespace {

// The option of `command` that `argument` names exactly ("-o", "--output").
const CLI::Option* optionNamed(const CLI::App& command, const std::string& argument) {
  for (const CLI::Option* option : command.get_options()) {
    if (option->get_positional()) continue;
    for (const std::string& name : option->get_lnames()) {
      if (argument == "--" + name) return option;
    }
    for (const std::string& name : option->get_snames()) {
      if (argument == "-" + name) return option;
    }
  }
  return nullptr;
}

}  // namespace

// Goes by the kind of error and looks up the details in the command and the guard, so that CLI11's
// own English text is never shown. A case whose details cannot be found ends in a general
// sentence.
std::string wordParseError(const CLI::ParseError& error, const CLI::App& command,
                           const ArgumentGuard& guard) {
  if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr) {
    for (const CLI::Option* option : command.get_options()) {
      // Only options really given can conflict, so both sides of the pair must have been counted.
      if (option->count() == 0) continue;
      for (const CLI::Option* other : option->get_excludes()) {
        if (other->count() != 0) {
          return formatMessage("cli.usage.conflict", {optionWord(*option), optionWord(*other)});
        }
      }
    }
  }
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
    // A group of commands without one of them: a word it does not know, or
    // nothing at all.
    if (command.get_require_subcommand_min() > 0 &&
        command.get_subcommands([](const CLI::App* sub) { return sub->parsed(); }).empty()) {
      const std::vector<std::string> left = command.remaining(false);
      // The first leftover is taken for a mistyped command unless it looks like an option; then
      // the commands to choose from are named instead.
      if (!left.empty() && !left.front().starts_with("-")) {
        return wordUnknownCommand(guard.original(left.front()), command);
      }
      std::vector<std::string> names;
      for (const CLI::App* sub : commandsOf(command)) names.push_back(sub->get_name());
      return formatMessage("cli.usage.needs-command", {joined(names, ", ")});
    }
    // Names the first required option or operand that was not given, in the order they are
    // registered.
    for (const CLI::Option* option : command.get_options()) {
      if (option->get_required() && option->count() == 0) {
        return option->get_positional()
                   ? formatMessage("cli.usage.missing-operand-named", {option->get_name()})
                   : formatMessage("cli.usage.missing-option", {optionWord(*option)});
      }
    }
    return translate("cli.usage.missing-operand");
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    // The option CLI11 wanted a value for ends the arguments it was given.
    const std::vector<std::string>& before = guard.beforeSeparator();
    if (!before.empty()) {
      // Needs an exact name: when the last argument before "--" is something else, the missing
      // value cannot be pinned on it and the general sentence is used.
      if (optionNamed(command, before.back()) != nullptr) {
        return formatMessage("cli.usage.needs-value", {before.back()});
      }
    }
  }
  // Each value passes through the guard before it is checked or converted, so the one recorded
  // last is the one that failed. An empty name means no value got that far.
  if ((dynamic_cast<const CLI::ConversionError*>(&error) != nullptr ||
       dynamic_cast<const CLI::ValidationError*>(&error) != nullptr) &&
      !guard.lastOption().empty()) {
    return formatMessage("cli.usage.bad-value", {guard.lastOption(), guard.lastValue()});
  }
  return translate("cli.usage.invalid");
}

// Words the first argument the parser could not place; an empty result means nothing was left
// over.
std::string wordLeftovers(const CLI::App& command, const ArgumentGuard& guard) {
  for (const std::string& left : command.remaining(false)) {
    const std::string given = guard.original(left);
    // A difference means the argument was masked, so it is an operand even when it begins with
    // "-": after "--", a leftover "-x" is reported as an unexpected operand, not as an unknown
    // option.
    if (given != left) return formatMessage("cli.usage.unexpected-operand", {given});
    // A lone "-" is not an option and falls through to the cases below.
    if (left.size() > 1 && left[0] == '-') return unknownOption(left, command);
    if (!commandsOf(command).empty()) return wordUnknownCommand(left, command);
    return formatMessage("cli.usage.unexpected-operand", {left});
  }
  return "";
}

}  // namespace miroha::cli
