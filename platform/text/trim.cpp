#include "platform/text/trim.hpp"

#include "platform/text/properties.hpp"
#include "platform/text/utf8.hpp"

namespace platform::text {

std::string_view trim_start(std::string_view text) noexcept {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const DecodedChar d = decode_char(text, pos);
    if (!d.valid || !is_whitespace(d.scalar)) break;
    pos += d.length;
  }
  return text.substr(pos);
}

std::string_view trim_end(std::string_view text) noexcept {
  std::size_t end = text.size();
  while (end > 0) {
    // Step back over at most three continuation bytes to the start of the last character.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    const DecodedChar d = decode_char(text.substr(0, end), start);
    // Only a well-formed character that ends exactly at `end` may be removed.
    if (!d.valid || start + d.length != end || !is_whitespace(d.scalar)) break;
    end = start;
  }
  return text.substr(0, end);
}

}  // namespace platform::text
