/*
 * Converts between bytes and the spaced upper-case hex text used in tests and debug output;
 * decoding pairs up digits across any skipped separators.
 */
#include "lumidex-common/hex.hpp"

#include <cstdlib>

namespace lumidex::common {
namespace {

int digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  std::abort();
}

}  // namespace

ByteVec hex_decode(std::string_view hex) {
  ByteVec out;
  int high = -1;
  for (char c : hex) {
    // Separators may fall anywhere, even between the two digits of one byte, so "0 A" decodes like
    // "0A".
    if (c == ' ' || c == '\n' || c == '\t' || c == ',') continue;
    const int d = digit(c);
    if (high < 0) {
      high = d;
    } else {
      out.push_back(static_cast<std::uint8_t>(high * 16 + d));
      high = -1;
    }
  }
  // A lone digit left at the end would be half a byte.
  if (high >= 0) std::abort();
  return out;
}

std::string hex_encode(Bytes data) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i) out.push_back(' ');
    out.push_back(digits[data[i] >> 4]);
    out.push_back(digits[data[i] & 15]);
  }
  return out;
}

}  // namespace lumidex::common
