// Names of many fixtures numbered in turn, such as "e7.txt".
#pragma once

#include <string>
#include <string_view>

namespace miroha::testing {

// `prefix`, the decimal digits of `number`, then `suffix`. Built by appending,
// not as "e" + std::to_string(i): GCC 12 reports a false -Wrestrict inside the
// standard library for a literal added before a temporary string.
inline std::string numberedName(std::string_view prefix, long long number,
                                std::string_view suffix = {}) {
  std::string name(prefix);
  name += std::to_string(number);
  name += suffix;
  return name;
}

}  // namespace miroha::testing
