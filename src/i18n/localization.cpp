#include "i18n/localization.h"

#include <libintl.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <filesystem>

#include "i18n/catalogue.h"

namespace miroha::i18n {
namespace {

constexpr char kDomain[] = "miroha";
// glibc's own domain, which holds the translations of strerror's texts.
constexpr char kLibcDomain[] = "libc";

std::string catalogueDirectory() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return MIROHA_INSTALL_LOCALEDIR;
  const std::filesystem::path beside = program.parent_path().parent_path() / "share" / "locale";
  if (std::filesystem::is_directory(beside, error)) return beside.string();
  return MIROHA_INSTALL_LOCALEDIR;
}

}  // namespace

void initLocalization() {
  std::setlocale(LC_ALL, "");
  bindtextdomain(kDomain, catalogueDirectory().c_str());
  bind_textdomain_codeset(kDomain, "UTF-8");
  bind_textdomain_codeset(kLibcDomain, "UTF-8");
}

std::string systemReason(int32_t error) {
  // What the heap's refusal is called, in the words of the catalogue.
  if (error == ENOMEM) return wordMessage(MessageId::coreOutOfMemory, nullptr);
  char buffer[256];
  // The GNU strerror_r returns the text, which may or may not be the buffer.
  return strerror_r(error, buffer, sizeof buffer);
}

}  // namespace miroha::i18n
