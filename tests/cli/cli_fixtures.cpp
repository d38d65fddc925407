#include "cli_fixtures.h"

#include <locale.h>

namespace miroha::testing {

bool localeInstalled(const std::string& name) {
  const locale_t locale = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return false;
  freelocale(locale);
  return true;
}

}  // namespace miroha::testing
