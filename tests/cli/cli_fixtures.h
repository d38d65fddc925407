// Shared by the command-line tests: locales the tests ask for by name, and the
// environments that choose a language.
#pragma once

#include <string>

#include "support/process.h"

namespace miroha::testing {

// True when the C library can load `name` (scripts/setup.sh makes ja_JP.UTF-8,
// ja_JP.EUC-JP and en_US.UTF-8).
bool localeInstalled(const std::string& name);

// English through LANGUAGE, which gettext honours only under a locale other
// than C, so LANG names a UTF-8 one.
inline const Environment kEnglish{{"LANGUAGE", "en"}, {"LANG", "en_US.UTF-8"}};

}  // namespace miroha::testing
