// Shared by the command-line tests: locales the tests ask for by name, and the
// environments that choose a language.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "support/bytes.h"
#include "support/process.h"

namespace miroha::testing {

// True when the C library can load `name` (scripts/setup.sh makes ja_JP.UTF-8,
// ja_JP.EUC-JP and en_US.UTF-8).
bool localeInstalled(const std::string& name);

// English through LANGUAGE, which gettext honours only under a locale other
// than C, so LANG names a UTF-8 one.
inline const Environment kEnglish{{"LANGUAGE", "en"}, {"LANG", "en_US.UTF-8"}};

// An archive with every kind of entry (pictures with and without alpha,
// bitmaps, sounds, text, nested archives, entries that fail and are kept,
// one name used six times), most with a time.
Bytes everyKindOfEntry();

// A tree, every file with its bytes and modification time, by path relative
// to its root.
struct TreeFile {
  Bytes bytes;
  int64_t modified;
  bool operator==(const TreeFile&) const = default;
};
std::map<std::string, TreeFile> treeOf(const std::string& root);

}  // namespace miroha::testing
