/*
 * Divides a byte count by 1000 until it is short enough to print, then formats it with its unit.
 */
#include "core/byte_size.h"

#include <cstdio>
#include <iterator>

namespace miroha {

std::string shownByteSize(uint64_t bytes) {
  static const char* const kUnits[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
  if (bytes < 1000) return std::to_string(bytes) + " B";
  double value = static_cast<double>(bytes);
  size_t unit = 0;
  // 999.95 and up would print as "1000.0".
  while (value >= 999.95 && unit + 1 < std::size(kUnits)) {
    // 1500000 becomes 1500, then 1.5, printed as "1.5 MB".
    value /= 1000;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

}  // namespace miroha
