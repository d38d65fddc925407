// The user's language for the front ends, and the message catalogues of the
// text domain "miroha".
//
// The rule, the same for every front end: the exact Japanese texts under a
// Japanese locale (ja, ja_JP.UTF-8, ja_JP.EUC-JP, ...), English under every
// other locale, C and POSIX included, so that no line mixes the program's
// Japanese with the C library's English. The locale is the one gettext
// would take: LANGUAGE (a list, only when the locale is not C or POSIX;
// its first entry that names a language the program speaks decides), else
// the first of LC_ALL, LC_MESSAGES and LANG that is set and not empty.
#pragma once

#include <cstdint>
#include <string>

namespace miroha::i18n {

// The languages the program speaks.
enum class Language : uint8_t { english, japanese };

// The language the rule above gives for the current environment. Reads the
// environment only; changes nothing.
Language languageOfEnvironment();

// Sets the locale from the environment, binds the text domain to the
// catalogues beside the program (<program dir>/../share/locale, which is
// <prefix>/share/locale once installed and build/share/locale in the build
// tree) and makes gettext speak languageOfEnvironment(): it sets LANGUAGE in
// this process's environment to "ja" or "en" and, where the message locale
// is C or POSIX (under which gettext translates nothing), switches
// LC_MESSAGES alone to C.UTF-8. Translations and the system's error texts
// come out as UTF-8 whatever the locale's code set. Call once, first thing
// in main, before any thread starts.
void initLocalization();

// The language initLocalization chose (English before it ran).
Language currentLanguage();
// Whether initLocalization has run: until then no catalogue is in use, and
// every text is its original.
bool localizationInitialized();

// The system's text for an errno value in the user's language ("No such file
// or directory"), UTF-8.
std::string systemReason(int32_t error);

}  // namespace miroha::i18n
