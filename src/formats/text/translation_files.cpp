/*
 * Writes translation units as a PO or CSV catalogue and reads either back into units. The writers
 * build one string, passing each value through the escaping its place needs: a PO string, a
 * one-line PO comment or a CSV field. PO text is read line by line by a small state machine that
 * gathers one entry and hands it over when the next begins. CSV text is first split into records,
 * then mapped to units by the names in its header record. Both readers empty the caller's list
 * first and report a failure by line and reason.
 */
#include "formats/text/translation_files.h"

#include <cctype>
#include <cstdio>

#include "platform/encoding.h"

namespace miroha {
namespace {

// A PO string's content: the escapes gettext reads, and octal for any other
// control character, so that every byte survives.
std::string poEscaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\v':
        out += "\\v";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      default:
        // The cast matters where char is signed: the bytes of a multi-byte UTF-8 character would
        // be negative there and would be taken for control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char octal[8];
          // Three digits in every case, so a digit that follows in the text is not drawn into the
          // escape: byte 1 and then '2' gives \0012, which appendString reads as \001 and '2'.
          std::snprintf(octal, sizeof(octal), "\\%03o", static_cast<unsigned char>(c));
          out += octal;
        } else {
          out += c;
        }
    }
  }
  return out;
}

// A comment holds one line: control characters are shown as escapes there.
std::string commentText(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      // Only control characters go through poEscaped; a backslash or a quote stays as it is, since
      // a comment is not a quoted string.
      out += poEscaped(std::string_view(&c, 1));
    } else {
      out += c;
    }
  }
  return out;
}

// U+2068 and U+2069, which gettext's tools put around a file name with a
// space in a reference (a space separates references).
constexpr char kIsolateOpen[] = "\xE2\x81\xA8";
constexpr char kIsolateClose[] = "\xE2\x81\xA9";

std::string referenceText(std::string_view location) {
  // Escaping comes first, so that a line feed in the location cannot end the comment line early.
  const std::string text = commentText(location);
  if (text.find_first_of(" \t") == std::string::npos) return text;
  return kIsolateOpen + text + kIsolateClose;
}

// The first reference of a "#:" line.
std::string_view firstReference(std::string_view references) {
  if (references.starts_with(kIsolateOpen)) {
    // The opening mark is 3 bytes long in UTF-8. If the closing mark is missing, find gives npos
    // and the rest of the line is the reference.
    references.remove_prefix(3);
    return references.substr(0, references.find(kIsolateClose));
  }
  return references.substr(0, references.find_first_of(" \t"));
}

void appendPoString(std::string& out, const char* keyword, std::string_view text) {
  out += keyword;
  out += " \"";
  out += poEscaped(text);
  out += "\"\n";
}

std::string csvField(std::string_view text) {
  // Only a field holding a comma, a quote or a line break is quoted, with its quotes doubled: a"b
  // becomes "a""b", which readCsvCatalogue turns back.
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// Line-by-line reading of a PO file.
class PoReader {
 public:
  // The text is viewed, not copied, and both pointers are borrowed, so all three must outlive the
  // reader.
  PoReader(std::string_view text, std::vector<TranslationUnit>* units,
           TranslationFileProblem* problem)
      : text_(text), units_(units), problem_(problem) {}

  // On a failure the units finished before the bad line stay in the list.
  bool read() {
    uint64_t number = 0;
    size_t at = 0;
    // A byte order mark an editor put there.
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") at = 3;
    while (at < text_.size()) {
      size_t feed = text_.find('\n', at);
      if (feed == std::string_view::npos) feed = text_.size();
      std::string_view line = text_.substr(at, feed - at);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      at = feed + 1;
      ++number;
      if (!readLine(trimmed(line), number)) return false;
    }
    // The last entry may have no blank line after it, so the end of the text has to finish it.
    finishEntry();
    return true;
  }

 private:
  // The keyword whose string is being read, which tells where a continuation line is appended.
  // With none, a string is an error; strings of idPlural and strOther are checked but not kept.
  enum class Field { none, context, id, idPlural, str, strOther };

  static std::string_view trimmed(std::string_view line) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    return line;
  }

  bool fail(uint64_t line, std::string what) {
    problem_->line = line;
    problem_->what = std::move(what);
    return false;
  }

  // Takes one trimmed line. Whatever shows that a new entry has begun must call finishEntry before
  // anything is stored in entry_, or the new data would land in the old entry.
  bool readLine(std::string_view line, uint64_t number) {
    if (line.empty()) {
      finishEntry();
      return true;
    }
    if (line[0] == '#') {
      if (line.starts_with("#~")) {
        // An obsolete entry: what it held is no unit of this file.
        if (field_ != Field::none && sawString_) finishEntry();
        // While this is set finishEntry discards what was gathered, including comments that stood
        // before the "#~" lines.
        obsolete_ = true;
        return true;
      }
      if (obsolete_) finishEntry();
      // A comment after strings belongs to the next entry, so the current one is handed over
      // before its flags, location or notes can change.
      if (sawString_) finishEntry();
      if (line.starts_with("#,")) {
        if (line.find("fuzzy") != std::string_view::npos) entry_.fuzzy = true;
      } else if (line.starts_with("#:")) {
        // Only the first reference is kept; further "#:" lines of the entry are ignored.
        if (entry_.location.empty()) entry_.location = firstReference(trimmed(line.substr(2)));
      } else if (line.starts_with("#.")) {
        entry_.notes.emplace_back(trimmed(line.substr(2)));
      }
      return true;
    }
    if (obsolete_) finishEntry();
    if (line[0] == '"') return appendString(line, number);
    // A quote also ends the keyword, so a string may follow it without a space.
    const size_t space = line.find_first_of(" \t\"");
    const std::string_view keyword = line.substr(0, space);
    Field field = Field::none;
    if (keyword == "msgctxt") {
      field = Field::context;
    } else if (keyword == "msgid") {
      field = Field::id;
    } else if (keyword == "msgid_plural") {
      field = Field::idPlural;
    } else if (keyword == "msgstr" || keyword == "msgstr[0]") {
      field = Field::str;
    } else if (keyword.starts_with("msgstr[")) {
      field = Field::strOther;
    } else {
      return fail(number, "unknown keyword");
    }
    // Entries need no blank line between them: msgctxt starts a new one, and so does msgid unless
    // it follows the msgctxt of the same entry.
    if ((field == Field::context || (field == Field::id && field_ != Field::context)) &&
        sawString_) {
      finishEntry();
    }
    // A unit read from a PO file carries the line of its first msgstr, not the line where the
    // entry begins.
    if (field == Field::str && entry_.fileLine == 0) entry_.fileLine = number;
    field_ = field;
    sawString_ = true;
    if (space == std::string_view::npos) return fail(number, "keyword without a string");
    return appendString(trimmed(line.substr(space)), number);
  }

  // Decodes one quoted string and adds it to the current field, so a value spread over several
  // lines is joined without anything in between.
  bool appendString(std::string_view quoted, uint64_t number) {
    if (field_ == Field::none) return fail(number, "string outside an entry");
    // The size test is needed because a lone quote would pass as both the opening and the closing
    // one.
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') {
      return fail(number, "string not closed");
    }
    std::string text;
    for (size_t i = 1; i + 1 < quoted.size(); ++i) {
      const char c = quoted[i];
      if (c == '"') return fail(number, "quote inside a string");
      if (c != '\\') {
        text += c;
        continue;
      }
      // Here the backslash is the last character before the final quote, so the quote is escaped
      // and nothing closes the string.
      if (i + 2 >= quoted.size()) return fail(number, "string not closed");
      const char e = quoted[++i];
      switch (e) {
        case 'n':
          text += '\n';
          break;
        case 't':
          text += '\t';
          break;
        case 'r':
          text += '\r';
          break;
        case 'f':
          text += '\f';
          break;
        case 'v':
          text += '\v';
          break;
        case 'a':
          text += '\a';
          break;
        case 'b':
          text += '\b';
          break;
        case '\\':
          text += '\\';
          break;
        case '"':
          text += '"';
          break;
        case 'x': {
          unsigned value = 0;
          int digits = 0;
          // Takes at most two digits, and the bound keeps off the closing quote. In \x1B, 1 * 16 +
          // 11 gives byte 27; setting bit 0x20 makes upper-case letters lower-case.
          while (i + 2 < quoted.size() && digits < 2 &&
                 std::isxdigit(static_cast<unsigned char>(quoted[i + 1]))) {
            const char d = quoted[++i];
            value = value * 16 + (d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10);
            ++digits;
          }
          if (digits == 0) return fail(number, "unknown escape");
          text += static_cast<char>(value);
          break;
        }
        default:
          if (e >= '0' && e <= '7') {
            unsigned value = e - '0';
            // The first digit is already in `value`, so at most two more follow: \033 goes 0, 3,
            // 27.
            for (int digits = 1; digits < 3 && i + 2 < quoted.size() && quoted[i + 1] >= '0' &&
                                 quoted[i + 1] <= '7';
                 ++digits) {
              value = value * 8 + (quoted[++i] - '0');
            }
            // Three octal digits can exceed a byte; \777 is 511 and is cut to 255.
            text += static_cast<char>(value & 0xFF);
            break;
          }
          return fail(number, "unknown escape");
      }
    }
    // Tested after the escapes are decoded, since these can produce any byte. Each quoted string
    // must be valid by itself, so a character may not be split over two of them.
    if (!platform::isUtf8(text)) return fail(number, "not UTF-8");
    switch (field_) {
      case Field::context:
        entry_.context += text;
        // Set even for an empty msgctxt, which is enough to tell an entry from the header.
        hasContext_ = true;
        break;
      case Field::id:
        entry_.source += text;
        break;
      case Field::str:
        entry_.target += text;
        break;
      default:
        break;
    }
    return true;
  }

  // Hands the gathered entry over, if it counts as a unit, and resets the state for the next.
  // Without a string there is nothing to hand over, so comments followed by a blank line are
  // dropped.
  void finishEntry() {
    // The catalogue's header is the entry with an empty msgid and no msgctxt.
    const bool header = !hasContext_ && entry_.source.empty();
    if (sawString_ && !obsolete_ && !header) units_->push_back(std::move(entry_));
    entry_ = TranslationUnit{};
    field_ = Field::none;
    sawString_ = false;
    obsolete_ = false;
    hasContext_ = false;
  }

  std::string_view text_;
  std::vector<TranslationUnit>* units_;
  TranslationFileProblem* problem_;
  TranslationUnit entry_;
  Field field_ = Field::none;
  bool sawString_ = false;
  bool obsolete_ = false;
  bool hasContext_ = false;
};

}  // namespace

std::string locationEntry(const std::string& location) {
  // The last colon counts, so an entry name may itself hold colons: "a:b:12" gives "a:b".
  const size_t colon = location.rfind(':');
  return colon == std::string::npos ? location : location.substr(0, colon);
}

uint64_t locationLine(const std::string& location) {
  const size_t colon = location.rfind(':');
  // The length includes the colon, so at most 11 digits pass and the sum below cannot overflow.
  // Zero means that there is no usable line number.
  if (colon == std::string::npos || colon + 1 == location.size() || location.size() - colon > 12) {
    return 0;
  }
  uint64_t line = 0;
  for (size_t i = colon + 1; i < location.size(); ++i) {
    if (location[i] < '0' || location[i] > '9') return 0;
    line = line * 10 + static_cast<uint64_t>(location[i] - '0');
  }
  return line;
}

std::string poCatalogue(const std::vector<TranslationUnit>& units, const PoHeader& header) {
  std::string out;
  out += "msgid \"\"\nmsgstr \"\"\n";
  out += "\"Project-Id-Version: " + poEscaped(header.project) + "\\n\"\n";
  out += "\"PO-Revision-Date: " + poEscaped(header.date) + "\\n\"\n";
  out += "\"Last-Translator: \\n\"\n";
  out += "\"Language-Team: \\n\"\n";
  out += "\"Language: " + poEscaped(header.language) + "\\n\"\n";
  out += "\"MIME-Version: 1.0\\n\"\n";
  out += "\"Content-Type: text/plain; charset=UTF-8\\n\"\n";
  out += "\"Content-Transfer-Encoding: 8bit\\n\"\n";
  for (const TranslationUnit& unit : units) {
    out += '\n';
    for (const std::string& note : unit.notes) out += "#. " + commentText(note) + "\n";
    out += "#: " + referenceText(unit.location) + "\n";
    if (unit.fuzzy) out += "#, fuzzy\n";
    // Written even when empty: without it a unit with an empty source would be read back as the
    // header and lost.
    appendPoString(out, "msgctxt", unit.context);
    appendPoString(out, "msgid", unit.source);
    appendPoString(out, "msgstr", unit.target);
  }
  return out;
}

std::string csvCatalogue(const std::vector<TranslationUnit>& units) {
  // readCsvCatalogue finds the columns by exactly these names. Context, notes and the fuzzy mark
  // have no column.
  std::string out = "location,source,target\r\n";
  for (const TranslationUnit& unit : units) {
    out += csvField(unit.location) + "," + csvField(unit.source) + "," + csvField(unit.target) +
           "\r\n";
  }
  return out;
}

bool readPoCatalogue(std::string_view text, std::vector<TranslationUnit>* units,
                     TranslationFileProblem* problem) {
  units->clear();
  return PoReader(text, units, problem).read();
}

// Every failure is found before the first unit is added, so the list is empty whenever this
// returns false.
bool readCsvCatalogue(std::string_view text, std::vector<TranslationUnit>* units,
                      TranslationFileProblem* problem) {
  units->clear();
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  if (!platform::isUtf8(text)) {
    problem->line = 1;
    problem->what = "not UTF-8";
    return false;
  }
  std::vector<std::vector<std::string>> records;
  std::vector<uint64_t> starts;
  uint64_t line = 1;
  size_t at = 0;
  while (at < text.size()) {
    std::vector<std::string> record;
    // Runs parallel to `records`. The line is noted before the fields are read, as a quoted field
    // may span several lines.
    starts.push_back(line);
    for (;;) {
      std::string field;
      if (at < text.size() && text[at] == '"') {
        // Kept for the error below; by the time the end of the text is reached, `line` has moved
        // past the opening quote.
        const uint64_t opened = line;
        ++at;
        for (;;) {
          if (at >= text.size()) {
            problem->line = opened;
            problem->what = "quoted field not closed";
            return false;
          }
          const char c = text[at++];
          if (c == '"') {
            if (at < text.size() && text[at] == '"') {
              field += '"';
              ++at;
              continue;
            }
            break;
          }
          if (c == '\n') ++line;
          field += c;
        }
        if (at < text.size() && text[at] != ',' && text[at] != '\r' && text[at] != '\n') {
          problem->line = line;
          problem->what = "text after a quoted field";
          return false;
        }
      } else {
        // A carriage return ends an unquoted field only as part of "\r\n"; alone it is content.
        while (at < text.size() && text[at] != ',' && text[at] != '\n' &&
               !(text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n')) {
          field += text[at++];
        }
      }
      record.push_back(std::move(field));
      if (at < text.size() && text[at] == ',') {
        ++at;
        // Goes round again even at the end of the text, so a trailing comma yields an empty last
        // field.
        continue;
      }
      if (at < text.size() && text[at] == '\r') ++at;
      if (at < text.size() && text[at] == '\n') {
        ++at;
        ++line;
      }
      break;
    }
    records.push_back(std::move(record));
  }
  if (records.empty()) {
    problem->line = 1;
    problem->what = "no header record";
    return false;
  }
  // Columns may stand in any order and others are ignored; if a name is repeated, the last one
  // wins.
  int location = -1, source = -1, target = -1;
  for (size_t i = 0; i < records[0].size(); ++i) {
    const std::string& name = records[0][i];
    if (name == "location") location = static_cast<int>(i);
    if (name == "source") source = static_cast<int>(i);
    if (name == "target") target = static_cast<int>(i);
  }
  if (location < 0 || source < 0 || target < 0) {
    problem->line = 1;
    problem->what = "no location, source and target columns";
    return false;
  }
  for (size_t r = 1; r < records.size(); ++r) {
    const std::vector<std::string>& record = records[r];
    // A blank line, as a spreadsheet may leave at the end.
    if (record.size() == 1 && record[0].empty()) continue;
    // A record shorter than the header gives empty strings for the columns it lacks.
    const auto column = [&](int i) {
      return static_cast<size_t>(i) < record.size() ? record[i] : std::string();
    };
    TranslationUnit unit;
    unit.location = column(location);
    unit.source = column(source);
    unit.target = column(target);
    unit.fileLine = starts[r];
    units->push_back(std::move(unit));
  }
  return true;
}

}  // namespace miroha
