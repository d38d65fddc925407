/*
 * Streams JSON to a FILE piece by piece, holding only one flag per open container. place() runs
 * before each key, value and opening bracket and writes the comma, line break and indent due
 * there; key() then sets afterKey_ so that the value follows without a separator. Brackets and
 * strings go out through unlocked stdio calls, so a caller that shares the stream between threads
 * must hold its lock, as JsonEvents::record does.
 */
#include "cli/json_writer.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "platform/encoding.h"

namespace miroha::cli {

std::string JsonWriter::quoted(std::string_view text) {
  if (!platform::isUtf8(text)) {
    // The rare name that is not UTF-8: replaced exactly as the library does.
    return nlohmann::json(std::string(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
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
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(c));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

void JsonWriter::place() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  // A value outside any container is the document itself and needs no separator.
  if (filled_.empty()) return;
  if (line_) {
    if (filled_.back()) putc_unlocked(',', out_);
    filled_.back() = true;
    return;
  }
  // ",\n" or "\n", then two spaces a level.
  static const std::string kIndent = ",\n" + std::string(256, ' ');
  const size_t depth = std::min<size_t>(filled_.size() * 2, 256);
  // Starts past the comma for a first member. Two levels deep, a first member gets a line break
  // and 4 spaces (5 bytes), a later one the comma as well (6 bytes).
  const size_t skip = filled_.back() ? 0 : 1;
  fwrite_unlocked(kIndent.data() + skip, 1, 2 - skip + depth, out_);
  filled_.back() = true;
}

void JsonWriter::open(char bracket) {
  // Comes before the push, since the separator belongs to the enclosing container.
  place();
  putc_unlocked(bracket, out_);
  filled_.push_back(false);
}

void JsonWriter::close(char bracket) {
  const bool filled = !filled_.empty() && filled_.back();
  // Popped before the indent is written, so the bracket lines up with the line that opened the
  // container. An empty container skips the line break and gives [] or {}.
  if (!filled_.empty()) filled_.pop_back();
  if (filled && !line_) {
    putc_unlocked('\n', out_);
    for (size_t i = 0; i < filled_.size(); ++i) fwrite_unlocked("  ", 1, 2, out_);
  }
  putc_unlocked(bracket, out_);
}

void JsonWriter::beginObject() { open('{'); }
void JsonWriter::endObject() { close('}'); }
void JsonWriter::beginArray() { open('['); }
void JsonWriter::endArray() { close(']'); }

void JsonWriter::writeQuoted(std::string_view text) {
  // Most names need no escape at all: they go out as they are.
  bool plain = true;
  bool wide = false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || c == '"' || c == '\\') plain = false;
    if (byte >= 0x80) wide = true;
  }
  // The UTF-8 check runs only when a byte of 0x80 or more was seen; pure ASCII goes straight out.
  if (plain && (!wide || platform::isUtf8(text))) {
    putc_unlocked('"', out_);
    fwrite_unlocked(text.data(), 1, text.size(), out_);
    putc_unlocked('"', out_);
    return;
  }
  const std::string escaped = quoted(text);
  fwrite_unlocked(escaped.data(), 1, escaped.size(), out_);
}

void JsonWriter::key(std::string_view name) {
  place();
  writeQuoted(name);
  if (line_) {
    putc_unlocked(':', out_);
  } else {
    fwrite_unlocked(": ", 1, 2, out_);
  }
  afterKey_ = true;
}

void JsonWriter::value(std::string_view text) {
  place();
  writeQuoted(text);
}

void JsonWriter::value(uint64_t number) {
  place();
  std::fprintf(out_, "%llu", static_cast<unsigned long long>(number));
}

void JsonWriter::value(int64_t number) {
  place();
  std::fprintf(out_, "%lld", static_cast<long long>(number));
}

void JsonWriter::value(bool truth) {
  place();
  std::fputs(truth ? "true" : "false", out_);
}

void JsonWriter::null() {
  place();
  std::fputs("null", out_);
}

}  // namespace miroha::cli
