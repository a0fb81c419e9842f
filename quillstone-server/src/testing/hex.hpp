// Test support: golden bytes written as hex ("85 81", "deadbeef"); blanks are ignored.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace quillstone_server::testing {

// Decodes hex text two digits per byte, high digit first, in any case. Only spaces and newlines
// are skipped, so a tab throws. A byte may be split by a blank: "8 5" gives 0x85.
inline std::string hex_bytes(std::string_view hex) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::invalid_argument("not a hex digit");
  };
  std::string out;
  int high = -1;
  for (char c : hex) {
    if (c == ' ' || c == '\n') continue;
    const int v = nibble(c);
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  // A digit left over without a partner means the input had an odd number of digits.
  if (high >= 0) throw std::invalid_argument("odd number of hex digits");
  return out;
}

}  // namespace quillstone_server::testing
