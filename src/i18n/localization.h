// The user's language for the front ends: the locale from the environment
// (LANGUAGE, LC_ALL, LC_MESSAGES, LANG in gettext's order) and the message
// catalogues of the text domain "miroha".
#pragma once

#include <cstdint>
#include <string>

namespace miroha::i18n {

// Sets the locale from the environment and binds the text domain to the
// catalogues beside the program: <program dir>/../share/locale, which is
// <prefix>/share/locale once installed and build/share/locale in the build
// tree. Translations and the system's error texts come out as UTF-8 whatever
// the locale's code set. Call once, first thing in main.
void initLocalization();

// The system's text for an errno value in the user's language ("No such file
// or directory"), UTF-8.
std::string systemReason(int32_t error);

}  // namespace miroha::i18n
