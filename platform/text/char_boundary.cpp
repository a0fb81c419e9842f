/*
 * Finds UTF-8 character boundaries at or around a byte offset, and the byte length of a prefix
 * counted in characters.
 */
#include "platform/text/char_boundary.hpp"

#include "platform/text/utf8.hpp"

namespace platform::text {

std::size_t floor_char_boundary(std::string_view text, std::size_t index) noexcept {
  if (index >= text.size()) return text.size();
  while (!is_char_boundary(text, index)) --index;
  return index;
}

std::size_t ceil_char_boundary(std::string_view text, std::size_t index) noexcept {
  if (index >= text.size()) return text.size();
  while (!is_char_boundary(text, index)) ++index;
  return index;
}

std::size_t char_prefix_length(std::string_view text, std::size_t max_chars) noexcept {
  Utf8Cursor cursor(text);
  // Each next() consumes one character; an invalid byte counts as one character, as the tests
  // expect.
  for (std::size_t n = 0; n < max_chars && !cursor.at_end(); ++n) cursor.next();
  return cursor.offset();
}

}  // namespace platform::text
