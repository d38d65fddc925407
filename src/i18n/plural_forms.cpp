/*
 * Chooses a translation's form by finding the Plural-Forms line in a catalogue header, cutting out
 * its nplurals and plural values and evaluating the second for a count. The expression is
 * evaluated while it is parsed: each precedence level is a method that gets its operands from the
 * next tighter level, and all of them advance the shared cursor at_. An empty optional means the
 * text could not be read; it is passed up through the levels until pluralForm turns it into form
 * 0.
 */
#include "i18n/plural_forms.h"

#include <optional>

namespace miroha::i18n {
namespace {

// A recursive descent over the expression, by C's precedence; every
// operation is on unsigned values, as gettext's are. Nesting is bounded so
// that a hostile header cannot exhaust the stack.
class Expression {
 public:
  // Keeps a view of the text, not a copy, so the header must outlive the object.
  Expression(std::string_view text, uint64_t n) : text_(text), n_(n) {}

  // Text after a ';' is ignored, but any other remainder, as in "n 1", makes the whole expression
  // unreadable. The cursor is not rewound, so an object serves for one evaluation.
  std::optional<uint64_t> evaluate() {
    std::optional<uint64_t> value = conditional();
    skipSpace();
    if (!value || (at_ < text_.size() && text_[at_] != ';')) return std::nullopt;
    return value;
  }

 private:
  static constexpr int kMaxDepth = 64;

  void skipSpace() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n')) {
      ++at_;
    }
  }
  // Consumes `token` if it comes next. On a mismatch only white space has been passed over, so
  // callers can try one operator after another.
  bool take(std::string_view token) {
    skipSpace();
    if (text_.substr(at_, token.size()) != token) return false;
    // "<" is not the start of "<=", nor "!" of "!=", nor "=" of "==".
    if (token.size() == 1 && at_ + 1 < text_.size() && text_[at_ + 1] == '=' &&
        (token == "<" || token == ">" || token == "!")) {
      return false;
    }
    at_ += token.size();
    return true;
  }

  std::optional<uint64_t> conditional() {
    // The early returns leave depth_ raised, which does no harm because a failure ends the whole
    // evaluation.
    if (++depth_ > kMaxDepth) return std::nullopt;
    std::optional<uint64_t> test = logicalOr();
    if (test && take("?")) {
      // Both branches are evaluated because the cursor has to get past them; the test only picks
      // which value is kept.
      std::optional<uint64_t> yes = conditional();
      if (!yes || !take(":")) return std::nullopt;
      std::optional<uint64_t> no = conditional();
      if (!no) return std::nullopt;
      test = *test != 0 ? yes : no;
    }
    --depth_;
    return test;
  }
  std::optional<uint64_t> logicalOr() {
    std::optional<uint64_t> left = logicalAnd();
    while (left && take("||")) {
      // The right side is read even when the left already decides the result, again to move the
      // cursor past it.
      const std::optional<uint64_t> right = logicalAnd();
      if (!right) return std::nullopt;
      left = (*left != 0 || *right != 0) ? 1 : 0;
    }
    return left;
  }
  std::optional<uint64_t> logicalAnd() {
    std::optional<uint64_t> left = equality();
    while (left && take("&&")) {
      const std::optional<uint64_t> right = equality();
      if (!right) return std::nullopt;
      left = (*left != 0 && *right != 0) ? 1 : 0;
    }
    return left;
  }
  std::optional<uint64_t> equality() {
    std::optional<uint64_t> left = relation();
    while (left) {
      const bool equal = take("==");
      if (!equal && !take("!=")) break;
      const std::optional<uint64_t> right = relation();
      if (!right) return std::nullopt;
      // One comparison serves both operators: for "n != 1" with n = 1 the sides are equal but
      // `equal` is false, giving 0; with n = 5 it gives 1.
      left = ((*left == *right) == equal) ? 1 : 0;
    }
    return left;
  }
  std::optional<uint64_t> relation() {
    std::optional<uint64_t> left = sum();
    while (left) {
      int op = 0;
      if (take("<=")) op = 1;
      else if (take(">=")) op = 2;
      else if (take("<")) op = 3;
      else if (take(">")) op = 4;
      if (op == 0) break;
      const std::optional<uint64_t> right = sum();
      if (!right) return std::nullopt;
      const bool holds = op == 1   ? *left <= *right
                         : op == 2 ? *left >= *right
                         : op == 3 ? *left < *right
                                   : *left > *right;
      left = holds ? 1 : 0;
    }
    return left;
  }
  std::optional<uint64_t> sum() {
    std::optional<uint64_t> left = product();
    while (left) {
      const bool plus = take("+");
      if (!plus && !take("-")) break;
      const std::optional<uint64_t> right = product();
      if (!right) return std::nullopt;
      // Unsigned arithmetic wraps: "n - 1" with n = 0 is the largest 64-bit value, which
      // pluralForm then rejects as not below nplurals.
      left = plus ? *left + *right : *left - *right;
    }
    return left;
  }
  std::optional<uint64_t> product() {
    std::optional<uint64_t> left = unary();
    while (left) {
      char op = 0;
      if (take("*")) op = '*';
      else if (take("/")) op = '/';
      else if (take("%")) op = '%';
      if (op == 0) break;
      const std::optional<uint64_t> right = unary();
      // Tested before the operation, since dividing by 0 is undefined behaviour in C++.
      if (!right || (op != '*' && *right == 0)) return std::nullopt;
      left = op == '*' ? *left * *right : op == '/' ? *left / *right : *left % *right;
    }
    return left;
  }
  std::optional<uint64_t> unary() {
    if (take("!")) {
      // A run of "!" recurses without passing through conditional(), so it has to count its own
      // depth.
      if (++depth_ > kMaxDepth) return std::nullopt;
      const std::optional<uint64_t> value = unary();
      --depth_;
      if (!value) return std::nullopt;
      return *value == 0 ? 1 : 0;
    }
    return primary();
  }
  std::optional<uint64_t> primary() {
    skipSpace();
    if (take("(")) {
      // Parentheses start again at the loosest level, which also counts them towards kMaxDepth.
      const std::optional<uint64_t> inner = conditional();
      if (!inner || !take(")")) return std::nullopt;
      return inner;
    }
    if (take("n")) return n_;
    if (at_ >= text_.size() || text_[at_] < '0' || text_[at_] > '9') return std::nullopt;
    uint64_t value = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      value = value * 10 + static_cast<uint64_t>(text_[at_++] - '0');
    }
    return value;
  }

  std::string_view text_;
  uint64_t n_;
  // The first byte not yet consumed; never beyond the end of text_, as substr in take() requires.
  size_t at_ = 0;
  int depth_ = 0;
};

// The value after "name=" in the Plural-Forms line `line`, up to its ';'.
std::string_view field(std::string_view line, std::string_view name) {
  // A hit counts only when '=' follows. In "nplurals=2; plural=(n != 1);" the search for "plural"
  // first lands inside "nplurals", sees an 's' and goes on to the real field.
  for (size_t at = line.find(name); at != std::string_view::npos; at = line.find(name, at + 1)) {
    size_t value = at + name.size();
    while (value < line.size() && line[value] == ' ') ++value;
    // The ';' and what follows it are still in the result; the digit loop in pluralForm and
    // Expression both stop there themselves.
    if (value < line.size() && line[value] == '=') return line.substr(value + 1);
  }
  return {};
}

}  // namespace

uint32_t pluralForm(std::string_view header, uint64_t count) {
  constexpr std::string_view kLine = "Plural-Forms:";
  const size_t start = header.find(kLine);
  if (start == std::string_view::npos) return 0;
  std::string_view line = header.substr(start + kLine.size());
  // Cut at the line's end so that field() cannot match text in later header lines.
  line = line.substr(0, line.find('\n'));
  const std::string_view forms = field(line, "nplurals");
  uint64_t nplurals = 0;
  // No digit is taken once the number has reached 1000, so it is at most 9999 and cannot overflow.
  for (size_t i = 0; i < forms.size() && forms[i] >= '0' && forms[i] <= '9' && nplurals < 1000;
       ++i) {
    nplurals = nplurals * 10 + static_cast<uint64_t>(forms[i] - '0');
  }
  const std::optional<uint64_t> form = Expression(field(line, "plural"), count).evaluate();
  // With nplurals missing or 0 no value passes this test, and the result is form 0.
  return form && *form < nplurals ? static_cast<uint32_t>(*form) : 0;
}

}  // namespace miroha::i18n
