#include "platform/text/properties.hpp"

#include <algorithm>
#include <span>

#include "platform/text/unicode_tables.hpp"

namespace platform::text {
namespace {

bool in_ranges(std::span<const tables::CodepointRange> ranges, char32_t c) noexcept {
  // First range whose last code point is at or above c; c is inside when it starts at or
  // below c.
  const auto it = std::lower_bound(
      ranges.begin(), ranges.end(), c,
      [](const tables::CodepointRange& r, char32_t value) { return r.last < value; });
  return it != ranges.end() && it->first <= c;
}

bool latin1_flag(char32_t c, std::uint8_t flag) noexcept {
  return (tables::kLatin1[c] & flag) != 0;
}

}  // namespace

std::string_view unicode_version() noexcept { return tables::kUnicodeVersion; }

namespace detail {

bool is_alphabetic_table(char32_t c) noexcept {
  if (c < 0x100) return latin1_flag(c, tables::kFlagAlphabetic);
  return in_ranges(tables::kAlphabeticRanges, c);
}

bool is_numeric_table(char32_t c) noexcept {
  if (c < 0x100) return latin1_flag(c, tables::kFlagNumeric);
  return in_ranges(tables::kNumericRanges, c);
}

bool is_alphanumeric_table(char32_t c) noexcept {
  if (c < 0x100) return latin1_flag(c, tables::kFlagAlphabetic | tables::kFlagNumeric);
  return in_ranges(tables::kAlphanumericRanges, c);
}

bool is_whitespace_table(char32_t c) noexcept {
  if (c < 0x100) return latin1_flag(c, tables::kFlagWhiteSpace);
  // Nothing between U+0100 and U+167F is white space.
  if (c < 0x1680) return false;
  return in_ranges(tables::kWhiteSpaceRanges, c);
}

}  // namespace detail
}  // namespace platform::text
