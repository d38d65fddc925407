// A table of texts looked up by catalogue key: the one shape of every text
// table of the program (the core's messages, the wording of a log line, the
// command line's, the dialog's and the browser's own texts). Each row is a
// key, the msgid of the text domain "miroha" (po/*.po), with the text's
// original, the program's Japanese, which is what shows where no catalogue
// has the key. Windows keep their keys apart by prefix ("cli.", "ui.",
// "browser.", ...). i18n::text words a row in the user's language.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>

namespace miroha {

struct TextRow {
  const char* key;
  const char* original;  // the Japanese; "%s" or "%N$s" where values go
};

// How a table's originals are encoded: the core's are CP932 (its literals
// are compiled so), the front ends' UTF-8.
enum class TextEncoding : uint8_t { utf8, cp932 };

class TextTable {
 public:
  // `rows` must outlive the table (they are static arrays).
  TextTable(std::span<const TextRow> rows, TextEncoding originals);
  ~TextTable();
  TextTable(const TextTable&) = delete;
  TextTable& operator=(const TextTable&) = delete;

  std::span<const TextRow> rows() const { return rows_; }
  TextEncoding originals() const { return originals_; }
  // The row of `key`, or null. Safe from any thread; the index is built at
  // the first call.
  const TextRow* find(std::string_view key) const;

 private:
  struct Index;
  std::span<const TextRow> rows_;
  TextEncoding originals_;
  mutable std::once_flag indexed_;
  mutable std::unique_ptr<Index> index_;
};

}  // namespace miroha
