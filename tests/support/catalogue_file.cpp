/*
 * Reads gettext PO files line by line into maps from msgid to translations, and finds the
 * placeholders a text uses. readCatalogueFile keeps just the first form of each entry that
 * readCatalogueForms collects.
 */
#include "support/catalogue_file.h"

#include <fstream>

namespace miroha::testing {

std::map<std::string, std::string> readCatalogueFile(const std::string& path) {
  std::map<std::string, std::string> entries;
  for (const auto& [id, forms] : readCatalogueForms(path)) entries[id] = forms.front();
  return entries;
}

std::map<std::string, std::vector<std::string>> readCatalogueForms(const std::string& path) {
  std::map<std::string, std::vector<std::string>> entries;
  std::ifstream in(path);
  // target is where a continuation line's text goes: the msgid or the latest form.
  std::string line, id, *target = nullptr;
  std::vector<std::string> forms;
  // A fuzzy entry is a guess that msgfmt leaves out: as good as missing. Its
  // flag comes before its msgid.
  bool fuzzy = false, nextFuzzy = false;
  const auto unquote = [](const std::string& quoted) {
    std::string out;
    for (size_t i = 1; i + 1 < quoted.size(); ++i) {
      // A backslash right before the closing quote has nothing to escape and is kept.
      if (quoted[i] == '\\' && i + 2 < quoted.size()) {
        ++i;
        out += quoted[i] == 'n' ? '\n' : quoted[i];
      } else {
        out += quoted[i];
      }
    }
    return out;
  };
  const auto flush = [&] {
    // Drops the header entry, whose msgid is empty. An entry with an empty msgstr stays, with an
    // empty form.
    if (!id.empty() && !fuzzy && !forms.empty()) entries[id] = forms;
    id.clear();
    forms.clear();
  };
  while (std::getline(in, line)) {
    if (line.rfind("#,", 0) == 0 && line.find("fuzzy") != std::string::npos) {
      nextFuzzy = true;
    } else if (line.rfind("msgid ", 0) == 0) {
      // Must come before fuzzy is replaced, since flush judges the previous entry by that entry's
      // flag.
      flush();
      fuzzy = nextFuzzy;
      nextFuzzy = false;
      id = unquote(line.substr(6));
      target = &id;
    } else if (line.rfind("msgstr ", 0) == 0 || line.rfind("msgstr[", 0) == 0) {
      // A plural entry's forms come in order, "msgstr[0]" first.
      forms.push_back(unquote(line.substr(line.find(' ') + 1)));
      target = &forms.back();
    } else if (line.rfind("\"", 0) == 0 && target != nullptr) {
      *target += unquote(line);
    }
  }
  // No msgid follows the last entry to store it.
  flush();
  return entries;
}

// Plain placeholders count up from 1 and numbered ones do not advance that count, so "%2$s: %s"
// gives {1, 2}.
std::multiset<int> templatePlaceholders(const std::string& text) {
  std::multiset<int> used;
  int next = 1;
  for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 1)) {
    if (text.compare(at, 2, "%s") == 0) {
      used.insert(next++);
    } else if (at + 3 < text.size() && text[at + 2] == '$' && text[at + 3] == 's') {
      used.insert(text[at + 1] - '0');
    }
  }
  return used;
}

}  // namespace miroha::testing
