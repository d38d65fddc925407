#include "i18n/localization.h"

#include <libintl.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "i18n/catalogue.h"

namespace miroha::i18n {
namespace {

constexpr char kDomain[] = "miroha";
// glibc's own domain, which holds the translations of strerror's texts.
constexpr char kLibcDomain[] = "libc";

Language chosen = Language::english;
bool initialized = false;

std::string catalogueDirectory() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return MIROHA_INSTALL_LOCALEDIR;
  const std::filesystem::path beside = program.parent_path().parent_path() / "share" / "locale";
  if (std::filesystem::is_directory(beside, error)) return beside.string();
  return MIROHA_INSTALL_LOCALEDIR;
}

// The value of `name`, or empty when it is unset.
std::string_view variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string_view(value) : std::string_view();
}

// The locales under which gettext translates nothing and ignores LANGUAGE.
bool isPlainLocale(std::string_view name) { return name.empty() || name == "C" || name == "POSIX"; }

// "ja", "ja_JP", "ja_JP.UTF-8", "ja@..." name Japanese; "jav" does not.
bool namesJapanese(std::string_view name) {
  return name.starts_with("ja") &&
         (name.size() == 2 || name[2] == '_' || name[2] == '.' || name[2] == '@');
}

bool namesEnglish(std::string_view name) {
  return name.starts_with("en") &&
         (name.size() == 2 || name[2] == '_' || name[2] == '.' || name[2] == '@');
}

// The message locale as gettext finds it in the environment.
std::string_view messageLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const std::string_view value = variable(name);
    if (!value.empty()) return value;
  }
  return {};
}

}  // namespace

Language languageOfEnvironment() {
  const std::string_view locale = messageLocale();
  if (!isPlainLocale(locale)) {
    std::string_view list = variable("LANGUAGE");
    while (!list.empty()) {
      const size_t colon = list.find(':');
      const std::string_view entry = list.substr(0, colon);
      if (namesJapanese(entry)) return Language::japanese;
      if (namesEnglish(entry)) return Language::english;
      list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    }
  }
  return namesJapanese(locale) ? Language::japanese : Language::english;
}

void initLocalization() {
  std::setlocale(LC_ALL, "");
  chosen = languageOfEnvironment();
  // gettext follows LANGUAGE except under the C and POSIX locales; a locale
  // that is not installed leaves C in force too. C.UTF-8 is built into the C
  // library, and only the category of messages changes.
  const char* messages = std::setlocale(LC_MESSAGES, nullptr);
  if (messages == nullptr || isPlainLocale(messages)) std::setlocale(LC_MESSAGES, "C.UTF-8");
  setenv("LANGUAGE", chosen == Language::japanese ? "ja" : "en", 1);
  bindtextdomain(kDomain, catalogueDirectory().c_str());
  bind_textdomain_codeset(kDomain, "UTF-8");
  bind_textdomain_codeset(kLibcDomain, "UTF-8");
  initialized = true;
}

bool localizationInitialized() { return initialized; }

Language currentLanguage() { return chosen; }

std::string systemReason(int32_t error) {
  // What the heap's refusal is called, in the words of the catalogue.
  if (error == ENOMEM) return wordMessage(MessageId::coreOutOfMemory, nullptr);
  char buffer[256];
  // The GNU strerror_r returns the text, which may or may not be the buffer.
  return strerror_r(error, buffer, sizeof buffer);
}

}  // namespace miroha::i18n
