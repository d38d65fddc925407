#include "core/glob_pattern.h"

#include <algorithm>
#include <unordered_map>

#include "platform/encoding.h"

namespace miroha {
namespace {

// A byte that is not part of valid UTF-8 becomes a code point of its own,
// above every real one.
constexpr char32_t kStrayByte = 0x110000;
constexpr size_t kNone = static_cast<size_t>(-1);

// The code point that starts at `text[*at]`, advancing `*at` past it.
char32_t nextCharacter(std::string_view text, size_t* at) {
  uint32_t codePoint = 0;
  const size_t length = platform::decodeUtf8(text, *at, &codePoint);
  if (length == 0) return kStrayByte + static_cast<unsigned char>(text[(*at)++]);
  *at += length;
  return codePoint;
}

// For each byte position, where the ']' lies that closes a set whose members
// are read from that position on (the first member already read): the
// members are read one character at a time, a '\' taking the next one with
// it, so the answer at a position follows from the one after it. No byte of
// a multi-byte character is ']' or '\', so stepping by bytes gives the same
// answers as stepping by characters. kNone where no ']' closes it.
std::vector<size_t> setEnds(std::string_view pattern) {
  std::vector<size_t> ends(pattern.size() + 2, kNone);
  for (size_t i = pattern.size(); i-- > 0;) {
    if (pattern[i] == ']') {
      ends[i] = i;
    } else if (pattern[i] == '\\') {
      ends[i] = i + 2 <= pattern.size() ? ends[i + 2] : kNone;
    } else {
      ends[i] = ends[i + 1];
    }
  }
  return ends;
}

struct StateHash {
  size_t operator()(const std::vector<uint32_t>& states) const {
    uint64_t hash = 1469598103934665603ull;
    for (const uint32_t state : states) hash = (hash ^ state) * 1099511628211ull;
    return static_cast<size_t>(hash);
  }
};

}  // namespace

// The automaton over every pattern, built as texts are read: each state is
// the set of pattern positions still alive, each transition computed the
// first time it is taken. A pattern position is a token index; the accept
// token of a pattern stands for its end.
struct GlobSet::Automaton {
  struct State {
    std::vector<uint32_t> positions;  // sorted, closed over stars that match nothing
    bool accepting = false;           // a pattern's end is among them
    bool mayAccept = false;           // a pattern's end may still be reached
    std::unordered_map<char32_t, uint32_t> next;
  };
  // The cache is dropped before a text when it has grown past this many
  // positions in all, so that hostile patterns cannot take unbounded memory.
  static constexpr size_t kMaxPositions = size_t{4} << 20;

  std::vector<State> states;
  std::unordered_map<std::vector<uint32_t>, uint32_t, StateHash> byPositions;
  size_t positions = 0;
  uint32_t start = 0;
  uint32_t dead = 0;
};

GlobSet::GlobSet() : automaton_(std::make_unique<Automaton>()), mutex_(std::make_unique<std::mutex>()) {}
GlobSet::~GlobSet() = default;
GlobSet::GlobSet(GlobSet&&) noexcept = default;
GlobSet& GlobSet::operator=(GlobSet&&) noexcept = default;

void GlobSet::add(std::string_view pattern) {
  const std::vector<size_t> ends = setEnds(pattern);
  const size_t first = tokens_.size();
  starts_.push_back(static_cast<uint32_t>(first));
  size_t at = 0;
  while (at < pattern.size()) {
    const char32_t c = nextCharacter(pattern, &at);
    if (c == '*') {
      // A run of stars is one star.
      if (tokens_.size() == first || tokens_.back().kind != Token::Kind::anyRun) {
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
      size_t close = kNone;
      if (inside < pattern.size()) {
        close = pattern[inside] == '\\' ? ends[std::min(inside + 2, pattern.size())]
                                        : ends[inside + 1];
      }
      if (close == kNone) {
        tokens_.push_back({Token::Kind::literal, '['});
        continue;
      }
      while (inside < close) {
        char32_t low = nextCharacter(pattern, &inside);
        if (low == '\\' && inside < pattern.size()) low = nextCharacter(pattern, &inside);
        char32_t high = low;
        if (inside + 1 < pattern.size() && pattern[inside] == '-' && pattern[inside + 1] != ']' &&
            inside < close) {
          ++inside;
          high = nextCharacter(pattern, &inside);
          if (high == '\\' && inside < pattern.size()) high = nextCharacter(pattern, &inside);
        }
        if (low <= high) set.ranges.emplace_back(low, high);
      }
      tokens_.push_back(std::move(set));
      at = close + 1;
    } else {
      tokens_.push_back({Token::Kind::literal, c});
    }
  }
  tokens_.push_back({Token::Kind::accept});
  // From its end back: the end is reached from a token unless a set that
  // admits nothing lies between them.
  for (size_t i = tokens_.size(); i-- > first;) {
    const Token& token = tokens_[i];
    const bool blocks = token.kind == Token::Kind::set && !token.negated && token.ranges.empty();
    tokens_[i].reachesEnd =
        token.kind == Token::Kind::accept || (!blocks && tokens_[i + 1].reachesEnd);
  }
  ++patternCount_;
  // The automaton was built for the patterns before this one.
  automaton_ = std::make_unique<Automaton>();
}

bool GlobSet::admits(const Token& token, char32_t character) const {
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
    case Token::Kind::accept:
      return false;
  }
  return false;
}

uint32_t GlobSet::run(Automaton& automaton, std::string_view text) const {
  // The state for a set of positions, made when it is new.
  const auto intern = [&](std::vector<uint32_t> positions) {
    // A star may match nothing: its position also stands for the one after it.
    for (size_t i = 0; i < positions.size(); ++i) {
      if (tokens_[positions[i]].kind == Token::Kind::anyRun) positions.push_back(positions[i] + 1);
    }
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    const auto found = automaton.byPositions.find(positions);
    if (found != automaton.byPositions.end()) return found->second;
    Automaton::State state;
    for (const uint32_t position : positions) {
      state.accepting = state.accepting || tokens_[position].kind == Token::Kind::accept;
      state.mayAccept = state.mayAccept || tokens_[position].reachesEnd;
    }
    automaton.positions += positions.size();
    state.positions = positions;
    const uint32_t id = static_cast<uint32_t>(automaton.states.size());
    automaton.states.push_back(std::move(state));
    automaton.byPositions.emplace(std::move(positions), id);
    return id;
  };
  if (automaton.states.empty() || automaton.positions > Automaton::kMaxPositions) {
    automaton = Automaton{};
    automaton.dead = intern({});
    automaton.start = intern(starts_);
  }
  uint32_t current = automaton.start;
  size_t at = 0;
  while (at < text.size() && current != automaton.dead) {
    const char32_t c = nextCharacter(text, &at);
    const auto known = automaton.states[current].next.find(c);
    if (known != automaton.states[current].next.end()) {
      current = known->second;
      continue;
    }
    std::vector<uint32_t> next;
    for (const uint32_t position : automaton.states[current].positions) {
      const Token& token = tokens_[position];
      if (!admits(token, c)) continue;
      // A star stays where it is; every other token is passed.
      next.push_back(token.kind == Token::Kind::anyRun ? position : position + 1);
    }
    const uint32_t id = intern(std::move(next));
    automaton.states[current].next.emplace(c, id);
    current = id;
  }
  return current;
}

bool GlobSet::matchesAny(std::string_view text) const {
  if (patternCount_ == 0) return false;
  std::lock_guard<std::mutex> lock(*mutex_);
  return automaton_->states[run(*automaton_, text)].accepting;
}

bool GlobSet::mayMatchAfter(std::string_view prefix) const {
  if (patternCount_ == 0) return false;
  std::lock_guard<std::mutex> lock(*mutex_);
  return automaton_->states[run(*automaton_, prefix)].mayAccept;
}

GlobPattern::GlobPattern(std::string_view pattern) : text_(pattern) { set_.add(pattern); }

}  // namespace miroha
