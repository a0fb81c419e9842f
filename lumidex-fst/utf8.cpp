/*
 * Converts between Unicode scalar values and UTF-8 bytes. Decoding and validation go through the
 * platform text library, while encoding writes the one- to four-byte forms directly.
 */
#include "lumidex-fst/utf8.hpp"

#include "lumidex-common/bytes.hpp"
#include "platform/text/utf8.hpp"

namespace lumidex::fst {

// Returns nullopt at the end of the span or on an invalid character, leaving pos unchanged;
// otherwise it moves pos past the character.
std::optional<char32_t> decode_utf8(std::span<const std::uint8_t> b, std::size_t& pos) {
  if (pos >= b.size()) return std::nullopt;
  const platform::text::DecodedChar d = platform::text::decode_char(common::as_string_view(b), pos);
  if (!d.valid) return std::nullopt;
  pos += d.length;
  return d.scalar;
}

bool is_valid_utf8(std::span<const std::uint8_t> bytes) {
  return platform::text::is_valid_utf8(common::as_string_view(bytes));
}

// Writes one to four bytes, so out needs room for four. For example, 0xE9 gives 0xE9 >> 6 = 3,
// hence 0xC3, and 0xE9 & 0x3F = 0x29, hence 0xA9.
std::size_t encode_utf8(char32_t c, std::uint8_t* out) {
  if (c < 0x80) {
    out[0] = static_cast<std::uint8_t>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<std::uint8_t>(0xC0 | (c >> 6));
    out[1] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<std::uint8_t>(0xE0 | (c >> 12));
    out[1] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<std::uint8_t>(0xF0 | (c >> 18));
  out[1] = static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
  return 4;
}

void append_utf8(std::string& out, char32_t c) {
  std::uint8_t buf[4];
  std::size_t n = encode_utf8(c, buf);
  out.append(reinterpret_cast<const char*>(buf), n);
}

}  // namespace lumidex::fst
