/*
 * Checks the Unicode property predicates on characters from ASCII, Latin-1, combining marks, many
 * scripts, number categories, white space beyond Latin-1, symbols and values that are not scalar
 * values. It also checks the ASCII helpers against the full predicates, that the merged
 * alphanumeric table equals the union of the other two over a sample of code points, and that a
 * version string is reported.
 */
#include "platform/text/properties.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace platform::text {
namespace {

// Gives each failure the case name with its code point in hex.
std::string label(const char* name, char32_t c) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s (U+%04X)", name, static_cast<unsigned>(c));
  return buf;
}

TEST(Properties, ClassifiesCharactersOfManyScripts) {
  const struct {
    const char* name;
    char32_t c;
    bool alphabetic;
    bool numeric;
    bool whitespace;
  } cases[] = {
      // ASCII.
      {"upper A", U'A', true, false, false},
      {"lower z", U'z', true, false, false},
      {"digit 7", U'7', false, true, false},
      {"underscore", U'_', false, false, false},
      {"apostrophe", U'\'', false, false, false},
      {"space", U' ', false, false, true},
      {"vertical tab", 0x0B, false, false, true},
      {"information separator", 0x1F, false, false, false},
      {"nul", 0x00, false, false, false},
      // Latin-1.
      {"next line", 0x85, false, false, true},
      {"no-break space", 0xA0, false, false, true},
      {"feminine ordinal (Lo)", 0xAA, true, false, false},
      {"micro sign", 0xB5, true, false, false},
      {"superscript two (No)", 0xB2, false, true, false},
      {"one half (No)", 0xBD, false, true, false},
      {"e acute", 0xE9, true, false, false},
      {"multiplication sign", 0xD7, false, false, false},
      {"y diaeresis", 0xFF, true, false, false},
      // Marks: only Other_Alphabetic marks are alphabetic.
      {"combining acute (Mn)", 0x301, false, false, false},
      {"ypogegrammeni (Other_Alphabetic)", 0x345, true, false, false},
      {"devanagari sign aa (Mc)", 0x93E, true, false, false},
      {"devanagari virama", 0x94D, false, false, false},
      // Letters of other scripts.
      {"greek alpha", 0x391, true, false, false},
      {"cyrillic a", 0x430, true, false, false},
      {"hebrew alef", 0x5D0, true, false, false},
      {"arabic alef", 0x627, true, false, false},
      {"devanagari ka", 0x915, true, false, false},
      {"thai ko kai", 0xE01, true, false, false},
      {"hiragana a", 0x3042, true, false, false},
      {"ideographic iteration mark (Lm)", 0x3005, true, false, false},
      {"cjk one", 0x4E00, true, false, false},
      {"hangul ga", 0xAC00, true, false, false},
      {"fullwidth A", 0xFF21, true, false, false},
      {"linear b syllable", 0x10000, true, false, false},
      {"math bold A", 0x1D400, true, false, false},
      {"cjk extension B", 0x20000, true, false, false},
      // Numbers.
      {"arabic-indic zero (Nd)", 0x660, false, true, false},
      {"devanagari one (Nd)", 0x967, false, true, false},
      {"fullwidth nine (Nd)", 0xFF19, false, true, false},
      {"runic arlaug (Nl)", 0x16EE, true, true, false},
      {"roman numeral one (Nl)", 0x2160, true, true, false},
      {"circled one (No)", 0x2460, false, true, false},
      {"circled A (So, Other_Alphabetic)", 0x24B6, true, false, false},
      // White space beyond Latin-1, and what is not.
      {"ogham space", 0x1680, false, false, true},
      {"mongolian vowel separator", 0x180E, false, false, false},
      {"en quad", 0x2000, false, false, true},
      {"hair space", 0x200A, false, false, true},
      {"zero-width space", 0x200B, false, false, false},
      {"line separator", 0x2028, false, false, true},
      {"paragraph separator", 0x2029, false, false, true},
      {"narrow no-break space", 0x202F, false, false, true},
      {"medium math space", 0x205F, false, false, true},
      {"word joiner", 0x2060, false, false, false},
      {"ideographic space", 0x3000, false, false, true},
      {"byte order mark", 0xFEFF, false, false, false},
      // Symbols and others.
      {"euro sign", 0x20AC, false, false, false},
      {"emoji", 0x1F600, false, false, false},
      {"private use", 0xE000, false, false, false},
      {"unassigned", 0x378, false, false, false},
      {"last code point", 0x10FFFF, false, false, false},
      {"surrogate", 0xD800, false, false, false},
      {"beyond range", 0x110000, false, false, false},
  };
  for (const auto& c : cases) {
    const std::string name = label(c.name, c.c);
    EXPECT_EQ(is_alphabetic(c.c), c.alphabetic) << name;
    EXPECT_EQ(is_numeric(c.c), c.numeric) << name;
    // Alphanumeric is never listed; it is expected to be the union of the two other columns.
    EXPECT_EQ(is_alphanumeric(c.c), c.alphabetic || c.numeric) << name;
    EXPECT_EQ(is_whitespace(c.c), c.whitespace) << name;
  }
}

TEST(Properties, AsciiHelpersMatchTheTokenizerClasses) {
  for (char32_t c = 0; c < 0x80; ++c) {
    const std::string name = label("ascii", c);
    EXPECT_EQ(is_ascii_alphanumeric(c), is_alphanumeric(c)) << name;
    // Only TAB, LF, FF, CR and SPACE count: vertical tab (11) is white space for is_whitespace but
    // not for is_ascii_whitespace.
    const bool separator = c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
    EXPECT_EQ(is_ascii_whitespace(c), separator) << name;
  }
}

TEST(Properties, TablesAgreeWithTheirUnion) {
  // The merged alphanumeric table must be the union of the two others everywhere.
  for (char32_t c = 0; c <= 0x10FFFF; c += 7) {
    ASSERT_EQ(is_alphanumeric(c), is_alphabetic(c) || is_numeric(c)) << label("scan", c);
  }
}

TEST(Properties, ReportsTheUnicodeVersion) {
  const std::string_view version = unicode_version();
  ASSERT_FALSE(version.empty());
  // Two dots means a three-part version such as "14.0.0".
  EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 2) << version;
}

}  // namespace
}  // namespace platform::text
