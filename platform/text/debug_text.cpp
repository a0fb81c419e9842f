/*
 * Renders a text as a quoted debug literal, decoding it one character at a time. Valid multi-byte
 * characters are copied as they are, ASCII quotes, backslashes and control characters are escaped,
 * and bytes that do not start a valid sequence become \xNN. debug_optional wraps this as None or
 * Some("...").
 */
#include "platform/text/debug_text.hpp"

#include <fmt/format.h>

#include "platform/text/utf8.hpp"

namespace platform::text {

std::string debug_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Length of the valid UTF-8 sequence here, 0 when the byte does not start one.
    const DecodedChar d = decode_char(text, i);
    const std::size_t n = d.valid ? d.length : 0;
    // No valid character starts here: print this one byte as hex and retry from the next, so each
    // byte of a broken sequence is shown on its own.
    if (n == 0) {
      out += fmt::format("\\x{:02X}", c);
      ++i;
      continue;
    }
    if (n > 1) {
      out.append(text.substr(i, n));
      i += n;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.push_back('"');
  return out;
}

std::string debug_optional(const std::optional<std::string>& text) {
  if (!text) return "None";
  return "Some(" + debug_quoted(*text) + ")";
}

}  // namespace platform::text
