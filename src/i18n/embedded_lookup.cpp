#include <cstdint>
#include <cstring>

#include "i18n/embedded_catalogues.h"
#include "i18n/plural_forms.h"

namespace miroha::i18n {
namespace {

// The header of a GNU message catalogue: its magic number (which also tells
// the byte order it was written in), a revision, the number of strings and
// where the tables of keys and of translations lie, each entry a length and
// an offset of 32 bits.
constexpr uint32_t kMagic = 0x950412de;
constexpr uint32_t kSwappedMagic = 0xde120495;
constexpr size_t kCountField = 8;
constexpr size_t kKeysField = 12;
constexpr size_t kTextsField = 16;
constexpr size_t kHeaderSize = 28;

class MoFile {
 public:
  explicit MoFile(const EmbeddedCatalogue& catalogue)
      : bytes_(catalogue.bytes), size_(catalogue.size) {
    if (size_ < kHeaderSize) return;
    const uint32_t magic = raw(0);
    if (magic != kMagic && magic != kSwappedMagic) return;
    swapped_ = magic == kSwappedMagic;
    count_ = word(kCountField);
    keys_ = word(kKeysField);
    texts_ = word(kTextsField);
    valid_ = uint64_t{keys_} + uint64_t{count_} * 8 <= size_ &&
             uint64_t{texts_} + uint64_t{count_} * 8 <= size_;
  }

  std::string_view find(std::string_view key) const {
    if (!valid_) return {};
    uint32_t low = 0;
    uint32_t high = count_;
    while (low < high) {
      const uint32_t middle = low + (high - low) / 2;
      // A plural entry's key is its msgid, a NUL, and its msgid_plural.
      std::string_view probe = string(keys_, middle);
      probe = probe.substr(0, probe.find('\0'));
      const int order = probe.compare(key);
      if (order == 0) return string(texts_, middle);
      if (order < 0) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    return {};
  }

 private:
  uint32_t raw(size_t at) const {
    uint32_t value = 0;
    std::memcpy(&value, bytes_ + at, sizeof value);
    return value;
  }
  uint32_t word(size_t at) const {
    if (at + 4 > size_) return 0;
    const uint32_t value = raw(at);
    return swapped_ ? __builtin_bswap32(value) : value;
  }
  // Entry `index` of the table at `table`; empty when it lies outside.
  std::string_view string(uint32_t table, uint32_t index) const {
    const uint32_t length = word(table + size_t{index} * 8);
    const uint32_t offset = word(table + size_t{index} * 8 + 4);
    if (uint64_t{offset} + length > size_) return {};
    return std::string_view(reinterpret_cast<const char*>(bytes_) + offset, length);
  }

  const unsigned char* bytes_;
  size_t size_;
  bool swapped_ = false;
  bool valid_ = false;
  uint32_t count_ = 0;
  uint32_t keys_ = 0;
  uint32_t texts_ = 0;
};

}  // namespace

std::string_view catalogueText(const EmbeddedCatalogue& catalogue, std::string_view key) {
  if (key.empty()) return {};  // the catalogue's own header
  const std::string_view text = MoFile(catalogue).find(key);
  // The first of a plural entry's forms.
  return text.substr(0, text.find('\0'));
}

std::string_view catalogueText(const EmbeddedCatalogue& catalogue, std::string_view key,
                               uint64_t count) {
  if (key.empty()) return {};
  const MoFile file(catalogue);
  std::string_view forms = file.find(key);
  if (forms.empty()) return {};
  // The forms one after the other, each ended by a NUL but the last.
  for (uint32_t form = pluralForm(file.find(""), count); form > 0; --form) {
    const size_t end = forms.find('\0');
    if (end == std::string_view::npos) return {};
    forms.remove_prefix(end + 1);
  }
  return forms.substr(0, forms.find('\0'));
}

}  // namespace miroha::i18n
