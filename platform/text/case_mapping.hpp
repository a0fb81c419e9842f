// Lower-casing: the full Unicode lower-case mapping of each character on its own (no
// context rules, no locale), as the engine's lower-casing filter needs it. Most characters
// map to one character; U+0130 (capital I with dot above) maps to "i" + U+0307. ASCII text
// takes a byte-wise path without decoding.
//
// Thread-safety: pure functions over constant tables.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::text {

// The lower-case form of one character: one to three characters.
struct LowercaseMapping {
  std::array<char32_t, 3> chars{};
  std::uint8_t count = 0;

  const char32_t* begin() const noexcept { return chars.data(); }
  const char32_t* end() const noexcept { return chars.data() + count; }
  std::size_t size() const noexcept { return count; }
  char32_t operator[](std::size_t i) const noexcept { return chars[i]; }
  std::u32string_view view() const noexcept { return {chars.data(), count}; }
};

namespace detail {
LowercaseMapping to_lowercase_table(char32_t c) noexcept;
}

constexpr char32_t to_ascii_lowercase(char32_t c) noexcept {
  return (c >= U'A' && c <= U'Z') ? c + 32 : c;
}

// Full lower-case mapping of one character. A value that is not a scalar value, or a
// character without a lower-case form, maps to itself.
inline LowercaseMapping to_lowercase(char32_t c) noexcept {
  if (c < 0x80) return LowercaseMapping{{to_ascii_lowercase(c), 0, 0}, 1};
  return detail::to_lowercase_table(c);
}

// Turns A to Z into a to z in place and leaves every other byte alone.
void make_ascii_lowercase(std::string& text) noexcept;

// Appends the lower-case form of the text: each character replaced by its full lower-case
// mapping. Malformed input yields one U+FFFD per maximal invalid subpart.
void append_lowercase(std::string& out, std::string_view text);

// The lower-case form of the text (see append_lowercase).
std::string to_lowercase(std::string_view text);

}  // namespace platform::text
