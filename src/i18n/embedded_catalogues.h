// The message catalogues compiled into the program (GNU .mo files, one per
// language of po/), for when no catalogue is installed where the program
// looks: a copied or unpacked build still speaks the user's language.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace miroha::i18n {

struct EmbeddedCatalogue {
  const char* language;  // "ja", "en"
  const unsigned char* bytes;
  size_t size;
};

std::span<const EmbeddedCatalogue> embeddedCatalogues();

// The translation of `key` in the .mo file `catalogue`; empty when the
// file holds none (or is no .mo file). Looked up by bisection, as msgfmt
// sorts the keys.
std::string_view catalogueText(const EmbeddedCatalogue& catalogue, std::string_view key);
// The form of a plural entry that `count` takes by the catalogue's header
// (for an entry with one form, that form); empty when the file has none.
std::string_view catalogueText(const EmbeddedCatalogue& catalogue, std::string_view key,
                               uint64_t count);

}  // namespace miroha::i18n
