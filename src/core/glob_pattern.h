// Shell-style patterns over UTF-8 text, as users write them for --include and
// --exclude: '*' matches any run of characters ('/' included, so "*.grp"
// finds pictures at every depth), '?' one character, "[...]" one character
// of a set with ranges ("[a-z]") and '!' or '^' for its complement, and '\'
// takes the next character as itself. A '[' without its closing ']' stands
// for itself. Characters are code points; a byte that is not valid UTF-8 is
// one character of its own, so that any text can be matched.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace miroha {

class GlobPattern {
 public:
  explicit GlobPattern(std::string_view pattern);

  const std::string& text() const { return text_; }

  // Whether the whole of `text` matches.
  bool matches(std::string_view text) const;
  // Whether some text that begins with `prefix` matches: for a nested
  // archive at `prefix` + "/", whether a pattern may match below it.
  bool mayMatchAfter(std::string_view prefix) const;

 private:
  struct Token {
    enum class Kind : uint8_t { literal, any, anyRun, set } kind;
    char32_t character = 0;                              // literal
    std::vector<std::pair<char32_t, char32_t>> ranges{};  // set, inclusive bounds
    bool negated = false;                                // set
  };

  bool admits(const Token& token, char32_t character) const;
  // The states (token positions) live after reading `text` from the start;
  // a state equal to the token count is the accepting one.
  std::vector<bool> statesAfter(std::string_view text) const;

  std::string text_;
  std::vector<Token> tokens_;
};

}  // namespace miroha
