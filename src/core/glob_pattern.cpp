#include "core/glob_pattern.h"

#include <algorithm>

#include "platform/encoding.h"

namespace miroha {
namespace {

// A byte that is not part of valid UTF-8 becomes a code point of its own,
// above every real one.
constexpr char32_t kStrayByte = 0x110000;

// The code point that starts at `text[*at]`, advancing `*at` past it.
char32_t nextCharacter(std::string_view text, size_t* at) {
  uint32_t codePoint = 0;
  const size_t length = platform::decodeUtf8(text, *at, &codePoint);
  if (length == 0) return kStrayByte + static_cast<unsigned char>(text[(*at)++]);
  *at += length;
  return codePoint;
}

}  // namespace

GlobPattern::GlobPattern(std::string_view pattern) : text_(pattern) {
  size_t at = 0;
  while (at < pattern.size()) {
    const char32_t c = nextCharacter(pattern, &at);
    if (c == '*') {
      // A run of stars is one star.
      if (tokens_.empty() || tokens_.back().kind != Token::Kind::anyRun) {
        tokens_.push_back({Token::Kind::anyRun});
      }
    } else if (c == '?') {
      tokens_.push_back({Token::Kind::any});
    } else if (c == '\\' && at < pattern.size()) {
      tokens_.push_back({Token::Kind::literal, nextCharacter(pattern, &at)});
    } else if (c == '[') {
      // The set ends at the first ']' that is not its first member.
      Token set{Token::Kind::set};
      size_t inside = at;
      if (inside < pattern.size() && (pattern[inside] == '!' || pattern[inside] == '^')) {
        set.negated = true;
        ++inside;
      }
      bool closed = false;
      bool first = true;
      while (inside < pattern.size()) {
        if (pattern[inside] == ']' && !first) {
          ++inside;
          closed = true;
          break;
        }
        first = false;
        char32_t low = nextCharacter(pattern, &inside);
        if (low == '\\' && inside < pattern.size()) low = nextCharacter(pattern, &inside);
        char32_t high = low;
        if (inside + 1 < pattern.size() && pattern[inside] == '-' && pattern[inside + 1] != ']') {
          ++inside;
          high = nextCharacter(pattern, &inside);
          if (high == '\\' && inside < pattern.size()) high = nextCharacter(pattern, &inside);
        }
        if (low <= high) set.ranges.emplace_back(low, high);
      }
      if (closed) {
        tokens_.push_back(std::move(set));
        at = inside;
      } else {
        tokens_.push_back({Token::Kind::literal, '['});
      }
    } else {
      tokens_.push_back({Token::Kind::literal, c});
    }
  }
}

bool GlobPattern::admits(const Token& token, char32_t character) const {
  switch (token.kind) {
    case Token::Kind::literal:
      return token.character == character;
    case Token::Kind::any:
    case Token::Kind::anyRun:
      return true;
    case Token::Kind::set: {
      const bool inSet =
          std::any_of(token.ranges.begin(), token.ranges.end(), [character](const auto& range) {
            return character >= range.first && character <= range.second;
          });
      return inSet != token.negated;
    }
  }
  return false;
}

std::vector<bool> GlobPattern::statesAfter(std::string_view text) const {
  const size_t count = tokens_.size();
  // A star may match nothing: its state also stands for the one after it.
  const auto close = [&](std::vector<bool>& states) {
    for (size_t i = 0; i < count; ++i) {
      if (states[i] && tokens_[i].kind == Token::Kind::anyRun) states[i + 1] = true;
    }
  };
  std::vector<bool> states(count + 1, false);
  std::vector<bool> next(count + 1, false);
  states[0] = true;
  close(states);
  size_t at = 0;
  while (at < text.size()) {
    const char32_t c = nextCharacter(text, &at);
    std::fill(next.begin(), next.end(), false);
    bool any = false;
    for (size_t i = 0; i < count; ++i) {
      if (!states[i] || !admits(tokens_[i], c)) continue;
      // A star stays where it is; every other token is passed.
      next[tokens_[i].kind == Token::Kind::anyRun ? i : i + 1] = true;
      any = true;
    }
    states.swap(next);
    if (!any) break;
    close(states);
  }
  return states;
}

bool GlobPattern::matches(std::string_view text) const { return statesAfter(text).back(); }

bool GlobPattern::mayMatchAfter(std::string_view prefix) const {
  // A live state reaches the end with a suitable rest of the text unless a
  // set in its way admits no character at all ("[z-a]").
  const std::vector<bool> states = statesAfter(prefix);
  for (size_t i = 0; i < states.size(); ++i) {
    if (!states[i]) continue;
    bool reachable = true;
    for (size_t j = i; j < tokens_.size(); ++j) {
      if (tokens_[j].kind == Token::Kind::set && !tokens_[j].negated && tokens_[j].ranges.empty()) {
        reachable = false;
        break;
      }
    }
    if (reachable) return true;
  }
  return false;
}

}  // namespace miroha
