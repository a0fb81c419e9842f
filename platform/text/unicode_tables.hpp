// Generated Unicode tables behind the character predicates and the lower-case mapping.
// The data is produced by tools/gen_unicode_tables.py into unicode_tables.cpp; callers use
// properties.hpp and case_mapping.hpp instead of these raw tables.
// Thread-safety: immutable constant data, safe to read from any thread.
#pragma once

#include <cstdint>
#include <span>

namespace platform::text::tables {

// An inclusive range of code points. Range tables are sorted, disjoint and non-adjacent.
struct CodepointRange {
  char32_t first;
  char32_t last;
};

// The code points first, first + stride, ... (count of them) lower-case to themselves plus
// delta. Runs are sorted by first and never interleave.
struct LowercaseRun {
  char32_t first;
  std::uint16_t count;
  std::uint8_t stride;
  std::int32_t delta;
};

// A code point whose lower-case form has two or three characters.
struct MultiLowercase {
  char32_t code_point;
  std::uint8_t count;
  char32_t chars[3];
};

// Bits of kLatin1.
inline constexpr std::uint8_t kFlagAlphabetic = 1;
inline constexpr std::uint8_t kFlagNumeric = 2;
inline constexpr std::uint8_t kFlagWhiteSpace = 4;

extern const char* const kUnicodeVersion;
extern const std::span<const CodepointRange> kAlphabeticRanges;
extern const std::span<const CodepointRange> kNumericRanges;
extern const std::span<const CodepointRange> kAlphanumericRanges;
extern const std::span<const CodepointRange> kWhiteSpaceRanges;
extern const std::span<const LowercaseRun> kLowercase;
extern const std::span<const MultiLowercase> kLowercaseMulti;
extern const std::span<const std::uint8_t, 256> kLatin1;

}  // namespace platform::text::tables
