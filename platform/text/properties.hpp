// Unicode character properties for tokenizers and text utilities.
//
// is_alphabetic is the derived Alphabetic property, is_numeric the general categories Nd, Nl
// and No, is_alphanumeric their union, is_whitespace the White_Space property. ASCII (and,
// inside the tables, Latin-1) is answered without a table search; everything else binary-
// searches the generated range tables of unicode_tables.cpp, whose Unicode version
// unicode_version() reports.
//
// Thread-safety: pure functions over constant tables.
#pragma once

#include <string_view>

namespace platform::text {

namespace detail {
bool is_alphabetic_table(char32_t c) noexcept;
bool is_numeric_table(char32_t c) noexcept;
bool is_alphanumeric_table(char32_t c) noexcept;
bool is_whitespace_table(char32_t c) noexcept;
}  // namespace detail

// The Unicode version of the tables, e.g. "14.0.0".
std::string_view unicode_version() noexcept;

constexpr bool is_ascii_alphabetic(char32_t c) noexcept {
  return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
}

constexpr bool is_ascii_digit(char32_t c) noexcept { return c >= U'0' && c <= U'9'; }

constexpr bool is_ascii_alphanumeric(char32_t c) noexcept {
  return is_ascii_alphabetic(c) || is_ascii_digit(c);
}

// TAB, LF, FF, CR and SPACE: the ASCII separators (the vertical tab is not one of them).
constexpr bool is_ascii_whitespace(char32_t c) noexcept {
  return c == U' ' || c == U'\t' || c == U'\n' || c == U'\f' || c == U'\r';
}

// The Alphabetic property.
inline bool is_alphabetic(char32_t c) noexcept {
  if (c < 0x80) return is_ascii_alphabetic(c);
  return detail::is_alphabetic_table(c);
}

// General category Nd, Nl or No.
inline bool is_numeric(char32_t c) noexcept {
  if (c < 0x80) return is_ascii_digit(c);
  return detail::is_numeric_table(c);
}

// Alphabetic, or general category Nd, Nl or No.
inline bool is_alphanumeric(char32_t c) noexcept {
  if (c < 0x80) return is_ascii_alphanumeric(c);
  return detail::is_alphanumeric_table(c);
}

// The White_Space property: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F and U+3000.
inline bool is_whitespace(char32_t c) noexcept {
  if (c < 0x80) return c == U' ' || (c >= U'\t' && c <= U'\r');
  return detail::is_whitespace_table(c);
}

}  // namespace platform::text
