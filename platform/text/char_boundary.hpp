// Character boundaries in UTF-8 text: the byte offsets at which a character starts (and the
// end of the text). Cutting text only at boundaries keeps every piece well-formed; line
// views, snippets and bounded log summaries cut through these helpers.
//
// A byte offset is a boundary when it is 0, the text's length, or the offset of a byte that
// is not a continuation byte (10xxxxxx). On malformed text the helpers still never split a
// character that is well-formed.
//
// Thread-safety: pure functions.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform::text {

// True when `index` is 0, text.size(), or the offset of a byte that starts a character.
// An index past the end is not a boundary.
constexpr bool is_char_boundary(std::string_view text, std::size_t index) noexcept {
  if (index == 0 || index == text.size()) return true;
  if (index > text.size()) return false;
  return (static_cast<unsigned char>(text[index]) & 0xC0) != 0x80;
}

// The largest boundary at or before `index`; text.size() for an index past the end.
std::size_t floor_char_boundary(std::string_view text, std::size_t index) noexcept;

// The smallest boundary at or after `index`; text.size() for an index past the end.
std::size_t ceil_char_boundary(std::string_view text, std::size_t index) noexcept;

// Byte length of the first `max_chars` characters (the whole text when it has fewer).
// Characters are counted as count_chars does.
std::size_t char_prefix_length(std::string_view text, std::size_t max_chars) noexcept;

// The first `max_chars` characters of the text.
inline std::string_view take_chars(std::string_view text, std::size_t max_chars) noexcept {
  return text.substr(0, char_prefix_length(text, max_chars));
}

// The longest prefix of at most `max_bytes` bytes that ends on a boundary.
inline std::string_view take_bytes_at_boundary(std::string_view text,
                                               std::size_t max_bytes) noexcept {
  return text.substr(0, floor_char_boundary(text, max_bytes));
}

}  // namespace platform::text
