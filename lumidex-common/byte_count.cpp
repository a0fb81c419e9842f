/*
 * Formats a byte count in decimal units, from plain bytes up to PB.
 */
#include "lumidex-common/byte_count.hpp"

#include <fmt/format.h>

namespace lumidex::common {

std::string ByteCount::to_string() const {
  if (bytes < 1000) return fmt::format("{} B", bytes);
  static const char* const kSymbols[] = {"KB", "MB", "GB", "TB", "PB"};
  std::uint64_t unit = 1000;
  int idx = 0;
  // Stops at PB. Example: 1500000 ends with unit 1000000 and prints 1.50 MB.
  while (idx < 4 && bytes / unit >= 1000) {
    unit *= 1000;
    ++idx;
  }
  return fmt::format("{:.2f} {}", static_cast<double>(bytes) / static_cast<double>(unit), kSymbols[idx]);
}

}  // namespace lumidex::common
