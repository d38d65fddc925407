#include "i18n/catalogue.h"

#include <libintl.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "i18n/embedded_catalogues.h"
#include "i18n/localization.h"
#include "platform/encoding.h"

namespace miroha::i18n {
namespace {

constexpr char kDomain[] = "miroha";

// The catalogue's text for `key` in the user's language (for a text that
// words a count, the form `count` takes), or `fallback` (UTF-8) when the
// catalogue has none. A plural entry's msgid_plural is its key again.
std::string translate(const char* key, const std::optional<uint64_t>& count,
                      const std::string& fallback) {
  const char* translated =
      count ? dngettext(kDomain, key, key, static_cast<unsigned long>(*count))
            : dgettext(kDomain, key);
  // gettext hands back the key itself when the catalogue has no entry.
  if (translated != nullptr && translated != key && std::strcmp(translated, key) != 0) {
    return translated;
  }
  // No catalogue where the program looks (a copied build without its
  // share/locale): the one compiled in for the language chosen.
  if (!localizationInitialized()) return fallback;
  const char* language = currentLanguage() == Language::japanese ? "ja" : "en";
  for (const EmbeddedCatalogue& catalogue : embeddedCatalogues()) {
    if (std::strcmp(catalogue.language, language) != 0) continue;
    const std::string_view text =
        count ? catalogueText(catalogue, key, *count) : catalogueText(catalogue, key);
    if (!text.empty()) return std::string(text);
  }
  return fallback;
}

// A row's original, as UTF-8.
std::string originalOf(const TextTable& table, const TextRow& row) {
  return table.originals() == TextEncoding::cp932 ? platform::toNative(row.original)
                                                  : std::string(row.original);
}

}  // namespace

std::string text(const TextTable& table, const TextRow& row) {
  return translate(row.key, std::nullopt, originalOf(table, row));
}

std::string text(const TextTable& table, const char* key) {
  if (key == nullptr) return std::string();
  const TextRow* row = table.find(key);
  return row != nullptr ? text(table, *row) : std::string(key);
}

std::string text(const TextTable& table, const char* key,
                 std::initializer_list<std::string> arguments) {
  return fillTemplate(text(table, key), arguments);
}

std::string countedText(const TextTable& table, const char* key, uint64_t count,
                        std::initializer_list<std::string> arguments) {
  if (key == nullptr) return std::string();
  const TextRow* row = table.find(key);
  if (row == nullptr) return key;
  return fillTemplate(translate(row->key, count, originalOf(table, *row)), arguments);
}

std::string fillTemplate(const std::string& text, std::initializer_list<std::string> arguments) {
  const std::vector<std::string> values(arguments);
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    size_t end = i + 1;
    size_t number = 0;
    // The bound keeps the number from overflowing: it stops growing once it reaches 100, so
    // "%1000$s" stops before its last digit, finds no '$' there and is copied as it stands.
    while (end < text.size() && text[end] >= '0' && text[end] <= '9' && number < 100) {
      number = number * 10 + static_cast<size_t>(text[end++] - '0');
    }
    const bool positional = end > i + 1 && end + 1 < text.size() && text[end] == '$' &&
                            text[end + 1] == 's' && number > 0;
    // For "%2$s", `end` stops on the '$', values[1] is added and `i` moves to the 's', which the
    // loop then steps past. Numbered marks leave `next` alone.
    if (positional) {
      if (number <= values.size()) out += values[number - 1];
      i = end + 1;
    } else if (end == i + 1 && end < text.size() && text[end] == 's') {
      if (next < values.size()) out += values[next];
      ++next;
      i = end;
    } else {
      // Just the '%' is copied here; what follows goes through the loop again, so "%%" stays two
      // signs.
      out += '%';
    }
  }
  return out;
}

std::string wordMessage(MessageId message, const char* argument) {
  const std::string worded = text(coreTexts(), messageInfo(message).key);
  // Several values, one for each mark in turn (or by number).
  if (argument != nullptr && std::strchr(argument, kArgumentSeparator) != nullptr) {
    std::vector<std::string> values;
    for (const char* value = argument;;) {
      const char* end = std::strchr(value, kArgumentSeparator);
      values.push_back(platform::toNative(
          std::string(value, end != nullptr ? end : value + std::strlen(value)).c_str()));
      if (end == nullptr) break;
      value = end + 1;
    }
    values.resize(4);
    return fillTemplate(worded, {values[0], values[1], values[2], values[3]});
  }
  const std::string shown = argument != nullptr ? platform::toNative(argument) : std::string();
  // A label may stand in a text twice ("%sデコーダオブジェクト領域(%s...)").
  return fillTemplate(worded, {shown, shown});
}

std::string wordRecord(const LogRecord& record) {
  if (record.message == MessageId::none) {
    return platform::toNative(record.text != nullptr ? record.text : "");
  }
  if (record.message == MessageId::coreAllocFailed) {
    return fillTemplate(
        text(coreTexts(), messageInfo(MessageId::coreAllocFailed).key),
        {wordMessage(record.purpose, record.purposeArgument), std::to_string(record.size)});
  }
  return wordMessage(record.message, record.argument);
}

std::string wordRefusal(const LogRecord& record) {
  if (record.refusalFrame == MessageId::none || record.refusalReason == MessageId::none) return "";
  const auto worded = [](MessageId id) {
    return text(coreTexts(), messageInfo(id).key);
  };
  const std::string reason =
      fillTemplate(worded(record.refusalReason), {std::to_string(record.refusalValue)});
  return fillTemplate(worded(record.refusalFrame), {reason});
}

bool takesSystemReason(const LogRecord& record) {
  // A block the heap could not give is said after any message it caused
  // (the allocation failure's own message says so already).
  if (record.reason == ENOMEM) return record.message != MessageId::coreAllocFailed;
  // Other reasons are said only after messages whose entry carries the kSystemReason flag.
  return (messageInfo(record.message).flags & kSystemReason) != 0;
}

}  // namespace miroha::i18n
