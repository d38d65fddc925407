// Reading the message catalogues of po/ in tests, to hold the programs'
// tables of texts against them.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace miroha::testing {

// msgid -> msgstr of the .po or .pot file at `path` (the header left out);
// empty when it cannot be read.
// For a plural entry, its first form.
std::map<std::string, std::string> readCatalogueFile(const std::string& path);
// msgid -> every form of its msgstr (one for an entry without plural forms).
std::map<std::string, std::vector<std::string>> readCatalogueForms(const std::string& path);

// The values a template uses: "%s" counts in order, "%N$s" names N.
std::multiset<int> templatePlaceholders(const std::string& text);

}  // namespace miroha::testing
