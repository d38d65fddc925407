/*
 * Looks up rows by key through a hash index that borrows its keys and rows from the caller's
 * array.
 */
#include "core/text_table.h"

#include <unordered_map>

namespace miroha {

struct TextTable::Index {
  std::unordered_map<std::string_view, const TextRow*> byKey;
};

TextTable::TextTable(std::span<const TextRow> rows, TextEncoding originals)
    : rows_(rows), originals_(originals) {}

// Defined here because unique_ptr can delete Index only where that type is complete.
TextTable::~TextTable() = default;

const TextRow* TextTable::find(std::string_view key) const {
  std::call_once(indexed_, [this] {
    index_ = std::make_unique<Index>();
    index_->byKey.reserve(rows_.size());
    // For a duplicated key, emplace keeps the first row.
    for (const TextRow& row : rows_) index_->byKey.emplace(row.key, &row);
  });
  const auto found = index_->byKey.find(key);
  return found == index_->byKey.end() ? nullptr : found->second;
}

}  // namespace miroha
