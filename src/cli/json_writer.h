// A JSON document written as it is made, for listings too long to hold: the
// same bytes nlohmann::json's dump(2) gives for the same document (two
// spaces a level, "key": value, empty arrays and objects as [] and {}, UTF-8
// left as it is, control characters escaped), so that a streamed listing is
// byte for byte what a document built in memory would print. Written as a
// line (JsonWriter::Layout::line), the document has no line breaks and no
// spaces between its parts, as dump() without indent gives it: one JSON
// Lines record.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace miroha::cli {

class JsonWriter {
 public:
  enum class Layout { indented, line };
  // Writes to `out`, which the caller flushes.
  explicit JsonWriter(FILE* out, Layout layout = Layout::indented)
      : out_(out), line_(layout == Layout::line) {}

  // Containers; inside an object each value follows its key().
  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  void key(std::string_view name);

  void value(std::string_view text);
  void value(const char* text) { value(std::string_view(text)); }
  void value(uint64_t number);
  void value(int64_t number);
  void value(bool truth);
  void null();

  // The text as a JSON string: quoted and escaped; text that is not UTF-8
  // has each faulty sequence replaced by U+FFFD, as nlohmann::json does.
  static std::string quoted(std::string_view text);

 private:
  // Before a value: the separator and indent its place needs.
  void place();
  void writeQuoted(std::string_view text);
  void open(char bracket);
  void close(char bracket);

  FILE* out_;
  bool line_;
  // Per open container: whether it has a member yet.
  std::vector<bool> filled_;
  bool afterKey_ = false;
};

}  // namespace miroha::cli
