/*
 * Tests lower-casing against known mappings across many scripts, including characters that stay
 * unchanged, the two-character result of U+0130 and non-characters such as a surrogate. It checks
 * that whole texts come out the same through to_lowercase and append_lowercase, that invalid bytes
 * become U+FFFD, and that lower-casing every scalar value yields valid, idempotent UTF-8.
 */
#include "platform/text/case_mapping.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/text/tests/test_bytes.hpp"
#include "platform/text/utf8.hpp"

namespace platform::text {
namespace {

using testing::code_points;

TEST(Lowercase, MapsCharactersOfManyScripts) {
  const struct {
    const char* name;
    char32_t c;
    std::u32string expected;
  } cases[] = {
      {"ascii A", U'A', U"a"},
      {"ascii Z", U'Z', U"z"},
      {"ascii a unchanged", U'a', U"a"},
      {"bracket unchanged", U'[', U"["},
      {"digit unchanged", U'5', U"5"},
      {"A grave", 0xC0, {0xE0}},
      {"thorn", 0xDE, {0xFE}},
      {"sharp s unchanged", 0xDF, {0xDF}},
      {"multiplication sign unchanged", 0xD7, {0xD7}},
      {"I with dot above", 0x130, {U'i', 0x307}},
      {"dotless i unchanged", 0x131, {0x131}},
      {"A macron", 0x100, {0x101}},
      {"a macron unchanged", 0x101, {0x101}},
      {"Y diaeresis", 0x178, {0xFF}},
      {"DZ caron", 0x1C4, {0x1C6}},
      {"Dz caron title case", 0x1C5, {0x1C6}},
      {"greek capital alpha", 0x391, {0x3B1}},
      {"greek capital sigma, no final form", 0x3A3, {0x3C3}},
      {"cyrillic capital a", 0x410, {0x430}},
      {"cyrillic capital io", 0x401, {0x451}},
      {"armenian capital ayb", 0x531, {0x561}},
      {"georgian capital an", 0x10A0, {0x2D00}},
      {"cherokee a", 0x13A0, {0xAB70}},
      {"capital sharp s", 0x1E9E, {0xDF}},
      {"ohm sign", 0x2126, {0x3C9}},
      {"kelvin sign", 0x212A, {U'k'}},
      {"angstrom sign", 0x212B, {0xE5}},
      {"roman numeral one", 0x2160, {0x2170}},
      {"circled A", 0x24B6, {0x24D0}},
      {"fullwidth A", 0xFF21, {0xFF41}},
      {"deseret long i", 0x10400, {0x10428}},
      {"adlam alif", 0x1E900, {0x1E922}},
      {"cjk unchanged", 0x4E00, {0x4E00}},
      {"hebrew unchanged", 0x5D0, {0x5D0}},
      {"surrogate unchanged", 0xD800, {0xD800}},
      {"last code point unchanged", 0x10FFFF, {0x10FFFF}},
  };
  for (const auto& c : cases) {
    char name[80];
    std::snprintf(name, sizeof name, "%s (U+%04X)", c.name, static_cast<unsigned>(c.c));
    // Comparing as "U+XXXX" strings makes a failure show the differing code points.
    EXPECT_EQ(code_points(to_lowercase(c.c).view()), code_points(c.expected)) << name;
  }
}

TEST(Lowercase, LowercasesWholeTexts) {
  const struct {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"empty", "", ""},
      {"ascii", "Hello, World!", "hello, world!"},
      {"ascii longer than a word", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "abcdefghijklmnopqrstuvwxyz0123"},
      {"latin-1 letters", "\xC3\x80\xC3\x89", "\xC3\xA0\xC3\xA9"},
      {"dotted I grows", "\xC4\xB0stanbul", "i\xCC\x87stanbul"},
      {"sigma without context", "\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x83"},
      {"cyrillic", "\xD0\x9C\xD0\x98\xD0\xA0", "\xD0\xBC\xD0\xB8\xD1\x80"},
      {"mixed ascii and cjk", "ABC\xE4\xB8\x80", "abc\xE4\xB8\x80"},
      {"deseret four-byte", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},
      {"invalid bytes become replacement", "A\xC0" "B", "a\xEF\xBF\xBD" "b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_lowercase(c.text), c.expected) << c.name;
    // The prefix checks that append_lowercase adds to the end and leaves existing content
    // untouched.
    std::string appended = "prefix:";
    append_lowercase(appended, c.text);
    EXPECT_EQ(appended, "prefix:" + c.expected) << c.name;
  }
}

TEST(Lowercase, AsciiInPlaceLeavesOtherBytesAlone) {
  std::string text = "MiXeD \xC3\x80 Case_123";
  make_ascii_lowercase(text);
  EXPECT_EQ(text, "mixed \xC3\x80 case_123");
}

TEST(Lowercase, EveryMappingIsValidText) {
  // Whatever the character, its lower-case form encodes to well-formed UTF-8 whose
  // lower-case form is itself: lower-casing is idempotent.
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates are skipped: they are not scalar values and cannot be encoded as valid UTF-8.
    if (!is_scalar_value(c)) continue;
    std::string once;
    for (char32_t l : to_lowercase(c)) append_utf8(once, l);
    ASSERT_TRUE(is_valid_utf8(once)) << "U+" << std::hex << static_cast<unsigned>(c);
    // Lower-casing the result again must change nothing.
    ASSERT_EQ(to_lowercase(once), once) << "U+" << std::hex << static_cast<unsigned>(c);
  }
}

}  // namespace
}  // namespace platform::text
