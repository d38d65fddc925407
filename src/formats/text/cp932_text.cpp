/*
 * Converts CP932 bytes to UTF-8 and back through one set of lookup tables, built on first use and
 * shared by both directions. The decoder and the encoder each number the occurrences of characters
 * that have several codes, so a non-default code noted while decoding can be put back at the same
 * occurrence while encoding. Both keep an unfinished character between calls, so input may be
 * split at any byte; finish() has to follow the last feed() to catch one left open. The whole-text
 * functions at the end run one feed and one finish.
 */
#include "formats/text/cp932_text.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include "io/text.h"
#include "platform/encoding.h"

namespace miroha {
namespace {

constexpr uint16_t kNoGroup = 0xFFFF;
constexpr uint32_t kByteOrderMark = 0xFEFF;

// Characters that JIS-based mappings give for codes CP932 reads otherwise
// (0x8160 WAVE DASH, 0x8161 DOUBLE VERTICAL LINE, 0x817C MINUS SIGN, 0x8191
// CENT SIGN, 0x8192 POUND SIGN, 0x81CA NOT SIGN): taken when encoding.
constexpr uint32_t kJisReadings[] = {0x301C, 0x2016, 0x2212, 0x00A2, 0x00A3, 0x00AC};

// Control characters other than tab, line feed, form feed and carriage
// return are not text.
bool isControl(uint8_t b) {
  return (b < 0x20 && b != '\t' && b != '\n' && b != '\f' && b != '\r') || b == 0x7F;
}

// Lead byte first: 0x8160 becomes the bytes 81 60, while a code below 0x100 is written as one
// byte.
void appendCode(std::string& out, uint16_t code) {
  if (code >= 0x100) out += static_cast<char>(code >> 8);
  out += static_cast<char>(code & 0xFF);
}

// The decoding and encoding tables, built once from the platform's
// converter: every code's character, every character's default code, and
// for the characters with several codes all of them.
class TextTables {
 public:
  // Zero in the first two tables means "no character" or "no code". With 65536 entries, a 16-bit
  // index cannot leave them.
  TextTables() : pairs_(65536, 0), defaultCode_(65536, 0), group_(65536, kNoGroup) {
    for (uint32_t b = 0x80; b < 0x100; ++b) {
      single_[b] = isLeadByte(static_cast<uint8_t>(b))
                       ? 0
                       : platform::cp932Character(static_cast<uint16_t>(b));
    }
    // Single bytes are entered before pairs and both in rising order, so the front of each list is
    // the character's lowest code.
    std::map<uint32_t, std::vector<uint16_t>> codesOf;
    for (uint32_t b = 0x80; b < 0x100; ++b) {
      if (single_[b] != 0) codesOf[single_[b]].push_back(static_cast<uint16_t>(b));
    }
    for (uint32_t lead = 0x81; lead <= 0xFC; ++lead) {
      if (!isLeadByte(static_cast<uint8_t>(lead))) continue;
      for (uint32_t trail = 0x40; trail <= 0xFC; ++trail) {
        if (!isTrailByte(static_cast<uint8_t>(trail))) continue;
        const auto code = static_cast<uint16_t>(lead << 8 | trail);
        const uint32_t cp = platform::cp932Character(code);
        // A code skipped here keeps 0 in pairs_, which makes the decoder reject it. The upper
        // bound also keeps the character within the 65536-entry tables.
        if (cp < 0x80 || cp >= 0x10000) continue;
        pairs_[code] = static_cast<uint16_t>(cp);
        codesOf[cp].push_back(code);
      }
    }
    for (const auto& [cp, codes] : codesOf) {
      if (codes.size() == 1) {
        defaultCode_[cp] = codes.front();
        continue;
      }
      // The converter's own choice where it makes one of these, else the
      // lowest code.
      const uint16_t chosen = platform::cp932CodeOfCharacter(cp);
      defaultCode_[cp] =
          std::find(codes.begin(), codes.end(), chosen) != codes.end() ? chosen : codes.front();
      // The index is taken before the push, so it is the position this character gets in groups_.
      // Characters with one code keep kNoGroup and are never counted.
      group_[cp] = static_cast<uint16_t>(groups_.size());
      groups_.push_back(cp);
    }
    for (const uint32_t cp : kJisReadings) {
      // A character that some code really decodes to keeps the default found above. The others get
      // a code for encoding only, and no group.
      if (defaultCode_[cp] != 0) continue;
      const uint16_t code = platform::cp932CodeOfCharacter(cp);
      // Zero and ASCII answers are refused, and so is a code that the decoder would not accept.
      if (code >= 0x80 && character(code) != 0) defaultCode_[cp] = code;
    }
  }

  // The character of a single byte from 0x80 that is not a lead byte.
  uint32_t single(uint8_t b) const { return single_[b]; }
  uint32_t pair(uint16_t code) const { return pairs_[code]; }
  uint32_t character(uint16_t code) const { return code < 0x100 ? single_[code] : pairs_[code]; }
  uint16_t defaultCode(uint32_t cp) const { return cp < 0x10000 ? defaultCode_[cp] : 0; }
  // The index of a character with several codes, or kNoGroup.
  uint16_t group(uint32_t cp) const { return cp < 0x10000 ? group_[cp] : kNoGroup; }
  size_t groupCount() const { return groups_.size(); }

 private:
  std::array<uint32_t, 256> single_{};
  std::vector<uint16_t> pairs_;
  std::vector<uint16_t> defaultCode_;
  std::vector<uint16_t> group_;
  std::vector<uint32_t> groups_;
};

const TextTables& tables() {
  static const TextTables instance;
  return instance;
}

}  // namespace

// A match means the character has at least two codes and therefore a group; the encoder's
// constructor relies on this when it indexes by group.
bool isCp932AlternateCode(uint16_t code, uint32_t character) {
  const TextTables& t = tables();
  return character >= 0x80 && t.character(code) == character && t.defaultCode(character) != code;
}

struct Cp932TextDecoder::State {
  // Declared before counts, whose initializer reads it. The qualified call is needed because the
  // member hides the function of the same name.
  const TextTables& tables = miroha::tables();
  int32_t pendingLead = -1;
  bool ok = true;
  std::vector<uint64_t> counts = std::vector<uint64_t>(tables.groupCount(), 0);
  std::map<std::pair<uint32_t, uint16_t>, std::vector<uint64_t>> used;

  // The count rises for the default code too, since occurrence numbers refer to the character and
  // not to the code. Codes default, other, default leave a count of 3 and the list {1} for the
  // other code.
  void note(uint32_t cp, uint16_t code) {
    const uint16_t group = tables.group(cp);
    if (group == kNoGroup) return;
    const uint64_t occurrence = counts[group]++;
    if (code != tables.defaultCode(cp)) used[{cp, code}].push_back(occurrence);
  }
};

Cp932TextDecoder::Cp932TextDecoder() : state_(new State) {}
Cp932TextDecoder::~Cp932TextDecoder() { delete state_; }

bool Cp932TextDecoder::feed(const uint8_t* data, size_t size, std::string* out) {
  State& s = *state_;
  for (size_t i = 0; i < size && s.ok; ++i) {
    const uint8_t b = data[i];
    // Tested before the ASCII branch because a trail byte can lie in the ASCII range: after 0x81,
    // the byte 0x60 completes 0x8160 and is not a grave accent.
    if (s.pendingLead >= 0) {
      const auto code = static_cast<uint16_t>(s.pendingLead << 8 | b);
      const uint32_t cp = isTrailByte(b) ? s.tables.pair(code) : 0;
      s.pendingLead = -1;
      if (cp == 0) {
        s.ok = false;
        break;
      }
      s.note(cp, code);
      if (out != nullptr) platform::appendUtf8(*out, cp);
    } else if (b < 0x80) {
      if (isControl(b)) {
        s.ok = false;
        break;
      }
      if (out != nullptr) *out += static_cast<char>(b);
    } else if (isLeadByte(b)) {
      // Nothing is appended until the trail byte arrives, which may be in the next call.
      s.pendingLead = b;
    } else if (const uint32_t cp = s.tables.single(b); cp != 0) {
      if (out != nullptr) platform::appendUtf8(*out, cp);
    } else {
      s.ok = false;
    }
  }
  return s.ok;
}

bool Cp932TextDecoder::finish() { return state_->ok && state_->pendingLead < 0; }

Cp932Forms Cp932TextDecoder::forms() const {
  Cp932Forms forms;
  for (const auto& [key, occurrences] : state_->used) {
    Cp932Form form;
    form.character = key.first;
    form.code = key.second;
    // Three noted occurrences out of a count of 3 give everywhere; two out of 3 give a list such
    // as {0, 2}. Keys in the map were noted through a group, so the index is valid.
    form.everywhere = occurrences.size() == state_->counts[state_->tables.group(key.first)];
    if (!form.everywhere) form.occurrences = occurrences;
    forms.push_back(std::move(form));
  }
  return forms;
}

struct Cp932TextEncoder::State {
  // The forms of one character: its code everywhere (0: none) and its codes
  // at single occurrences, ascending, with a cursor that follows the text.
  struct Cursor {
    uint16_t everywhere = 0;
    std::vector<std::pair<uint64_t, uint16_t>> at;
    size_t next = 0;
  };

  const TextTables& tables = miroha::tables();
  std::vector<uint64_t> counts = std::vector<uint64_t>(tables.groupCount(), 0);
  std::map<uint16_t, Cursor> cursors;  // by group
  std::string carry;                    // an unfinished UTF-8 sequence
  bool started = false;
  bool failed = false;
  // The column starts at 0 because put() advances it before encoding, so the first character is
  // reported as column 1.
  uint64_t line = 1;
  uint64_t column = 0;
  TextEncodeProblem problem;

  // Records the current line and column, so the caller must already have counted the offending
  // character. Returns false so that callers can return its result directly.
  bool fail(TextEncodeProblem::Kind kind, uint32_t character, uint8_t byte) {
    failed = true;
    problem.kind = kind;
    problem.line = line;
    problem.column = column;
    problem.character = character;
    problem.byte = byte;
    return false;
  }

  // With entries at 0 and 2, occurrence 0 matches the first; occurrence 1 moves the cursor past it
  // and falls back to everywhere or the default; occurrence 2 matches the second. The cursor only
  // moves forward, which needs ascending entries.
  uint16_t codeFor(uint32_t cp) {
    uint16_t code = tables.defaultCode(cp);
    const uint16_t group = tables.group(cp);
    if (group == kNoGroup) return code;
    const uint64_t occurrence = counts[group]++;
    const auto found = cursors.find(group);
    if (found == cursors.end()) return code;
    Cursor& cursor = found->second;
    while (cursor.next < cursor.at.size() && cursor.at[cursor.next].first < occurrence) {
      ++cursor.next;
    }
    if (cursor.next < cursor.at.size() && cursor.at[cursor.next].first == occurrence) {
      return cursor.at[cursor.next].second;
    }
    return cursor.everywhere != 0 ? cursor.everywhere : code;
  }

  bool put(uint32_t cp, std::string* out) {
    if (!started) {
      started = true;
      // Dropped only as the very first character, and without counting a column. Later ones go
      // through the tables like other characters.
      if (cp == kByteOrderMark) return true;
    }
    ++column;
    if (cp < 0x80) {
      *out += static_cast<char>(cp);
    } else {
      const uint16_t code = codeFor(cp);
      if (code == 0) return fail(TextEncodeProblem::Kind::noCp932Form, cp, 0);
      appendCode(*out, code);
    }
    if (cp == '\n') {
      ++line;
      column = 0;
    }
    return true;
  }
};

Cp932TextEncoder::Cp932TextEncoder(const Cp932Forms* forms) : state_(new State) {
  if (forms == nullptr) return;
  for (const Cp932Form& form : *forms) {
    // Forms that do not fit the tables are ignored, so a stale or invented form cannot put a wrong
    // code into the output.
    if (!isCp932AlternateCode(form.code, form.character)) continue;
    State::Cursor& cursor = state_->cursors[state_->tables.group(form.character)];
    if (form.everywhere) {
      cursor.everywhere = form.code;
    } else {
      for (const uint64_t at : form.occurrences) cursor.at.emplace_back(at, form.code);
    }
  }
  // Two codes of one character bring separate lists: {0, 4} and {2} are joined as 0, 4, 2 and must
  // become 0, 2, 4. If two forms claim the same occurrence, the stable sort lets the earlier form
  // win.
  for (auto& [group, cursor] : state_->cursors) {
    std::stable_sort(cursor.at.begin(), cursor.at.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
}

Cp932TextEncoder::~Cp932TextEncoder() { delete state_; }

namespace {

// The length of the UTF-8 sequence a lead byte starts; 0 for a byte that
// starts none.
size_t sequenceLength(uint8_t b) {
  if (b < 0x80) return 1;
  // 0xC0 and 0xC1 could only start overlong forms, and bytes above 0xF4 would exceed U+10FFFF.
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

}  // namespace

bool Cp932TextEncoder::feed(const char* data, size_t size, std::string* out) {
  State& s = *state_;
  if (s.failed) return false;
  size_t i = 0;
  // An unfinished sequence from the last piece is completed first.
  while (!s.carry.empty() && i < size) {
    // One byte is added at a time until the sequence decodes: a carry of E3 80 followed by 9C
    // yields U+301C. It fails once the full length is reached without decoding, or when the added
    // byte is no continuation byte.
    s.carry += data[i++];
    const size_t need = sequenceLength(static_cast<uint8_t>(s.carry[0]));
    uint32_t cp = 0;
    if (platform::decodeUtf8(s.carry, 0, &cp) == s.carry.size()) {
      s.carry.clear();
      if (!s.put(cp, out)) return false;
    } else if (s.carry.size() >= need ||
               (static_cast<uint8_t>(s.carry.back()) & 0xC0) != 0x80) {
      ++s.column;
      return s.fail(TextEncodeProblem::Kind::notUtf8, 0, static_cast<uint8_t>(s.carry[0]));
    }
  }
  const std::string_view text(data, size);
  while (i < size) {
    const auto b = static_cast<uint8_t>(data[i]);
    if (b < 0x80) {
      if (!s.put(b, out)) return false;
      ++i;
      continue;
    }
    uint32_t cp = 0;
    const size_t length = platform::decodeUtf8(text, i, &cp);
    if (length != 0) {
      if (!s.put(cp, out)) return false;
      i += length;
      continue;
    }
    // A sequence cut by the end of this piece waits for the next one.
    const size_t need = sequenceLength(b);
    // Carried over only if the piece ends too early and the bytes present could still continue: a
    // final E3 81 waits for a third byte, but E3 41 is an error at once.
    bool prefix = need != 0 && size - i < need;
    for (size_t j = i + 1; prefix && j < size; ++j) {
      prefix = (static_cast<uint8_t>(data[j]) & 0xC0) == 0x80;
    }
    if (prefix) {
      // The carry is empty here, because the loop above leaves it filled only when it has used up
      // the whole piece.
      s.carry.assign(data + i, size - i);
      return true;
    }
    ++s.column;
    return s.fail(TextEncodeProblem::Kind::notUtf8, 0, b);
  }
  return true;
}

bool Cp932TextEncoder::finish() {
  State& s = *state_;
  if (s.failed) return false;
  // A sequence still waiting for bytes at the end of the text is reported as its own character,
  // one column after the last.
  if (!s.carry.empty()) {
    ++s.column;
    return s.fail(TextEncodeProblem::Kind::notUtf8, 0, static_cast<uint8_t>(s.carry[0]));
  }
  return true;
}

const TextEncodeProblem& Cp932TextEncoder::problem() const { return state_->problem; }

bool isCp932Text(const uint8_t* data, size_t size) {
  Cp932TextDecoder decoder;
  return decoder.feed(data, size, nullptr) && decoder.finish();
}

bool decodeCp932Text(const uint8_t* data, size_t size, std::string* utf8, Cp932Forms* forms) {
  Cp932TextDecoder decoder;
  utf8->clear();
  const bool text = decoder.feed(data, size, utf8) && decoder.finish();
  // On failure the forms noted so far are discarded, although the partial UTF-8 stays.
  if (forms != nullptr) *forms = text ? decoder.forms() : Cp932Forms{};
  return text;
}

bool encodeCp932Text(std::string_view utf8, const Cp932Forms* forms, std::string* cp932,
                     TextEncodeProblem* problem) {
  Cp932TextEncoder encoder(forms);
  cp932->clear();
  const bool encoded = encoder.feed(utf8.data(), utf8.size(), cp932) && encoder.finish();
  if (!encoded && problem != nullptr) *problem = encoder.problem();
  return encoded;
}

}  // namespace miroha
