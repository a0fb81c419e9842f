// Test helper: bytes written as hex pairs ("22 ff 22"), blanks ignored.
#pragma once

#include <string>
#include <string_view>

namespace platform::json::testing {

inline std::string from_hex(std::string_view hex) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  int high = -1;
  for (char c : hex) {
    const int n = nibble(c);
    if (n < 0) continue;
    if (high < 0) {
      high = n;
    } else {
      out += static_cast<char>((high << 4) | n);
      high = -1;
    }
  }
  return out;
}

}  // namespace platform::json::testing
