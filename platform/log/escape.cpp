/*
 * Escapes text for log lines byte by byte. append_impl copies ordinary bytes and turns C0
 * controls, DEL and the two-byte UTF-8 encodings of C1 controls into escapes. In quoted mode it
 * also backslash-escapes '"' and '\'. The two public functions choose the mode and add the quotes.
 */
#include "platform/log/escape.hpp"

#include <cstdint>

namespace platform::log {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_code_point(std::string& out, unsigned value) {
  out += "\\u{";
  bool started = false;
  for (int shift = 4; shift >= 0; shift -= 4) {
    unsigned digit = (value >> shift) & 0xf;
    if (digit != 0 || started || shift == 0) {
      out += kHex[digit];
      started = true;
    }
  }
  out += '}';
}

// Appends the escape of a C0 control or DEL; returns false for an ordinary byte.
bool append_control(std::string& out, unsigned char c) {
  switch (c) {
    case '\n': out += "\\n"; return true;
    case '\r': out += "\\r"; return true;
    case '\t': out += "\\t"; return true;
    case '\0': out += "\\0"; return true;
    default: break;
  }
  if (c < 0x20 || c == 0x7f) {
    append_code_point(out, c);
    return true;
  }
  return false;
}

void append_impl(std::string& out, std::string_view text, bool quoted) {
  out.reserve(out.size() + text.size() + (quoted ? 2 : 0));
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (quoted && (c == '"' || c == '\\')) {
      out += '\\';
      out += static_cast<char>(c);
      continue;
    }
    if (append_control(out, c)) continue;
    // C1 controls arrive UTF-8 encoded as C2 80..C2 9F; escape them too (CSI is U+009B).
    if (c == 0xc2 && i + 1 < text.size()) {
      auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) {
        append_code_point(out, next);
        ++i;
        continue;
      }
    }
    out += static_cast<char>(c);
  }
}

}  // namespace

void append_escaped(std::string& out, std::string_view text) { append_impl(out, text, false); }

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  append_impl(out, text, true);
  out += '"';
}

}  // namespace platform::log
