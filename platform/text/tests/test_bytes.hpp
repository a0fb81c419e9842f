// Test helper: golden byte strings written as hex ("F0 9F 98 80"), and the reverse.
#pragma once

#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform::text::testing {

// Bytes from pairs of hex digits; blanks between pairs are ignored.
inline std::string bytes_from_hex(std::string_view hex) {
  std::string out;
  int high = -1;
  for (char ch : hex) {
    if (ch == ' ') continue;
    int v;
    if (ch >= '0' && ch <= '9') v = ch - '0';
    else if (ch >= 'a' && ch <= 'f') v = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F') v = ch - 'A' + 10;
    else throw std::invalid_argument("bad hex digit in test data");
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd number of hex digits in test data");
  return out;
}

inline std::string hex_from_bytes(std::string_view bytes) {
  std::string out;
  char buf[4];
  for (unsigned char b : bytes) {
    std::snprintf(buf, sizeof buf, out.empty() ? "%02X" : " %02X", b);
    out += buf;
  }
  return out;
}

// Code points as "U+0061 U+FFFD" for readable failure messages.
inline std::string code_points(std::u32string_view chars) {
  std::string out;
  char buf[16];
  for (char32_t c : chars) {
    std::snprintf(buf, sizeof buf, out.empty() ? "U+%04X" : " U+%04X", static_cast<unsigned>(c));
    out += buf;
  }
  return out;
}

}  // namespace platform::text::testing
