// Shell-style patterns over UTF-8 text, as users write them for --include and
// --exclude: '*' matches any run of characters ('/' included, so "*.grp"
// finds pictures at every depth), '?' one character, "[...]" one character
// of a set with ranges ("[a-z]") and '!' or '^' for its complement, and '\'
// takes the next character as itself. A '[' without its closing ']' stands
// for itself. Characters are code points; a byte that is not valid UTF-8 is
// one character of its own, so that any text can be matched.
//
// Cost: a pattern is compiled once, in time linear in its length. A GlobSet
// matches all its patterns together through an automaton it builds as texts
// come (each state of it a set of positions in the patterns, each transition
// worked out once), so that a text costs time linear in its length however
// many patterns there are and whatever they hold.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace miroha {

class GlobSet {
 public:
  GlobSet();
  ~GlobSet();
  GlobSet(const GlobSet&) = delete;
  GlobSet& operator=(const GlobSet&) = delete;
  GlobSet(GlobSet&&) noexcept;
  GlobSet& operator=(GlobSet&&) noexcept;

  void add(std::string_view pattern);
  bool empty() const { return patternCount_ == 0; }
  size_t size() const { return patternCount_; }

  // Whether one of the patterns matches the whole of `text`.
  bool matchesAny(std::string_view text) const;
  // Whether one of them matches some text that begins with `prefix`: for a
  // nested archive at `prefix` + "/", whether a pattern may match below it.
  bool mayMatchAfter(std::string_view prefix) const;

  // Both answers are safe to ask from several threads at once.

 private:
  struct Token {
    enum class Kind : uint8_t { literal, any, anyRun, set, accept } kind;
    char32_t character = 0;                               // literal
    std::vector<std::pair<char32_t, char32_t>> ranges{};  // set, inclusive bounds
    bool negated = false;                                 // set
    // accept, and every token from which the pattern's end can still be
    // reached (no set that admits nothing lies on the way).
    bool reachesEnd = false;
  };
  struct Automaton;

  bool admits(const Token& token, char32_t character) const;
  // The automaton's state after reading `text` from its start.
  uint32_t run(Automaton& automaton, std::string_view text) const;

  std::vector<Token> tokens_;    // every pattern's tokens, each ended by an accept token
  std::vector<uint32_t> starts_;  // where each pattern begins
  size_t patternCount_ = 0;
  std::unique_ptr<Automaton> automaton_;
  std::unique_ptr<std::mutex> mutex_;
};

// A single pattern.
class GlobPattern {
 public:
  explicit GlobPattern(std::string_view pattern);

  const std::string& text() const { return text_; }

  // Whether the whole of `text` matches.
  bool matches(std::string_view text) const { return set_.matchesAny(text); }
  // Whether some text that begins with `prefix` matches.
  bool mayMatchAfter(std::string_view prefix) const { return set_.mayMatchAfter(prefix); }

 private:
  std::string text_;
  GlobSet set_;
};

}  // namespace miroha
