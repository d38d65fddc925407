// What the command line says about itself, in the user's language: the help
// of every command and the overview, drawn from the commands as registered
// with CLI11 (their descriptions are already translated texts), the option
// parser's complaints worded from what went wrong rather than taken from
// CLI11's English, and the nearest name for a misspelt command or option.
//
// It also keeps operands out of CLI11's hands: CLI11 reads an argument such as
// "[a,b]" as a list and "[]" as none, and after "--" it hands arguments to
// other commands. ArgumentGuard gives it stand-ins instead and puts each
// original back as the value of the option or operand that took it.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace CLI {
class App;
class ParseError;
}  // namespace CLI

namespace miroha::cli {

class ArgumentGuard {
 public:
  // `arguments` are the program's, without its name.
  explicit ArgumentGuard(const std::vector<std::string>& arguments);
  ~ArgumentGuard();
  ArgumentGuard(const ArgumentGuard&) = delete;
  ArgumentGuard& operator=(const ArgumentGuard&) = delete;

  // What CLI11 is to parse, in reverse order as App::parse takes a vector:
  // every argument after the first "--" and every one CLI11 would read as a
  // list (or that looks like a stand-in) replaced by a stand-in, the "--"
  // itself left out.
  std::vector<std::string> forParser() const;
  // Makes every option of `app` and of its commands that takes values give
  // the original argument back for a stand-in, and remember the last value
  // it was given (for wordParseError). Call after every option is registered.
  void protect(CLI::App& app);
  // The original of a stand-in; anything else as it is.
  std::string original(const std::string& argument) const;
  // The arguments before the first "--" (the ones options may be among).
  const std::vector<std::string>& beforeSeparator() const { return before_; }

  // The option and value last seen by an option's check.
  const std::string& lastOption() const { return lastOption_; }
  const std::string& lastValue() const { return lastValue_; }

 private:
  std::vector<std::string> arguments_;
  std::vector<std::string> before_;
  std::vector<std::string> parsed_;  // stand-ins in place
  std::vector<std::string> originals_;
  std::string lastOption_;
  std::string lastValue_;
};

// "miroha grp encode" for the grp encode command.
std::string commandPath(const CLI::App& command);

// The help of one command: its usage line, what it does, its operands and
// options with their descriptions, and where to read more.
std::string helpText(const CLI::App& command);
// The overview of `app` (the program): the usage line, every command with
// what it does, the program's own options.
std::string overviewText(const CLI::App& app);

// Of `candidates`, the one nearest to `word` by edit distance when it is near
// enough to be a slip of the keyboard; empty otherwise.
std::string nearestName(const std::string& word, const std::vector<std::string>& candidates);

// The complaint about `word`, which is none of the commands of the group
// `command` ("grp"), with the nearest of them when one is near.
std::string wordUnknownCommand(const std::string& word, const CLI::App& command);

// The command's options as a user may write them ("-o", "--output", ...).
std::vector<std::string> optionNames(const CLI::App& command);

// The line to show for a parse error of `command` (the deepest command the
// arguments name), in the user's language, never CLI11's own text.
std::string wordParseError(const CLI::ParseError& error, const CLI::App& command,
                           const ArgumentGuard& guard);

// The complaint about what CLI11 left unread for `command` ("--bogus", an
// operand too many); empty when it left nothing.
std::string wordLeftovers(const CLI::App& command, const ArgumentGuard& guard);

}  // namespace miroha::cli
