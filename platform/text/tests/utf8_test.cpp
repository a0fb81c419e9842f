/*
 * Checks the UTF-8 routines against tables of hex-written byte strings. Validation must report the
 * offset and length of the first error, and lossy decoding and conversion must put one U+FFFD in
 * place of each maximal invalid subpart. Encoding, counting and ASCII detection must agree with
 * each other. Each row's name is streamed into every expectation so a failure points at its row,
 * and hex_from_bytes and code_points turn results into strings so mismatches print readably.
 */
#include "platform/text/utf8.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "platform/text/tests/test_bytes.hpp"

namespace platform::text {
namespace {

using testing::bytes_from_hex;
using testing::code_points;
using testing::hex_from_bytes;

// One validation expectation; valid_up_to and error_len are only checked for rows with valid
// false, so valid rows leave them at 0 and empty.
struct ValidationCase {
  const char* name;
  const char* hex;
  bool valid;
  std::size_t valid_up_to;
  // Empty for a text that ends inside a sequence more bytes could complete; otherwise the invalid
  // subpart's byte count, which is 2 or 3 when an ASCII byte cuts a multibyte sequence short.
  std::optional<std::size_t> error_len;
};

TEST(Utf8Validation, ReportsFirstInvalidByte) {
  const ValidationCase cases[] = {
      {"empty", "", true, 0, {}},
      {"ascii", "48 65 6C 6C 6F", true, 0, {}},
      {"long ascii", "61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F 70 71", true, 0, {}},
      {"two three four bytes", "C3 A9 E2 82 AC F0 9F 98 80", true, 0, {}},
      {"largest scalar", "F4 8F BF BF", true, 0, {}},
      {"last before surrogates", "ED 9F BF", true, 0, {}},
      {"first after surrogates", "EE 80 80", true, 0, {}},
      {"lone continuation", "61 80 62", false, 1, 1},
      {"overlong C0", "C0 80", false, 0, 1},
      {"overlong C1", "C1 BF", false, 0, 1},
      {"overlong three bytes", "E0 80 80", false, 0, 1},
      {"overlong four bytes", "F0 80 80 80", false, 0, 1},
      {"surrogate", "61 ED A0 80", false, 1, 1},
      {"above U+10FFFF", "F4 90 80 80", false, 0, 1},
      {"lead F5", "F5 80 80 80", false, 0, 1},
      {"byte FF", "FF", false, 0, 1},
      {"two-byte lead then ascii", "C3 41", false, 0, 1},
      {"three-byte cut by ascii", "E2 82 41", false, 0, 2},
      {"four-byte cut by ascii", "F0 9F 98 41", false, 0, 3},
      {"error after long ascii run", "61 62 63 64 65 66 67 68 69 FF", false, 9, 1},
      {"truncated two-byte at end", "61 C3", false, 1, std::nullopt},
      {"truncated three-byte at end", "E2 82", false, 0, std::nullopt},
      {"truncated four-byte at end", "F0 9F 98", false, 0, std::nullopt},
      {"truncated lead alone at end", "F0", false, 0, std::nullopt},
  };
  // Both validate_utf8 and is_valid_utf8 are checked on every row so the two entry points cannot
  // drift apart.
  for (const auto& c : cases) {
    const std::string bytes = bytes_from_hex(c.hex);
    const auto result = validate_utf8(bytes);
    EXPECT_EQ(result.has_value(), c.valid) << c.name;
    EXPECT_EQ(is_valid_utf8(bytes), c.valid) << c.name;
    // Testing result as well as c.valid keeps error() from being read when a row expected to be
    // invalid validated anyway; that mismatch is already reported above.
    if (!c.valid && !result) {
      EXPECT_EQ(result.error().valid_up_to, c.valid_up_to) << c.name;
      EXPECT_EQ(result.error().error_len, c.error_len) << c.name;
      // Any text validate_utf8 rejects must also make the strict decoder fail.
      EXPECT_FALSE(decode_utf8(bytes).has_value()) << c.name;
    }
  }
}

struct LossyCase {
  const char* name;
  const char* hex;
  std::u32string expected;
};

// The example tables of the Unicode standard for the substitution of maximal subparts,
// plus a few cases at the end of the text.
TEST(Utf8Lossy, ReplacesEachMaximalSubpart) {
  const char32_t R = kReplacementCharacter;
  const LossyCase cases[] = {
      {"standard mixed example", "61 F1 80 80 E1 80 C2 62 80 63 80 BF 64",
       {U'a', R, R, R, U'b', R, U'c', R, R, U'd'}},
      {"non-shortest forms", "C0 AF E0 80 BF F0 81 82 41", {R, R, R, R, R, R, R, R, U'A'}},
      {"surrogates", "ED A0 80 ED BF BF ED AF 41", {R, R, R, R, R, R, R, R, U'A'}},
      {"other ill-formed", "F4 91 92 93 FF 41 80 BF 42", {R, R, R, R, R, U'A', R, R, U'B'}},
      {"truncated sequences", "E1 80 E2 F0 91 92 F1 BF 41", {R, R, R, R, U'A'}},
      {"truncated four-byte at end", "F0 9F 98", {R}},
      {"overlong nul", "C0 80", {R, R}},
      {"valid input unchanged", "61 C3 A9 F0 9F 98 80", {U'a', 0xE9, 0x1F600}},
      {"empty", "", {}},
  };
  // Each row is checked three ways: the decoded scalars, the lossy bytes against the encoded
  // expectation, and count_chars, which must count each replaced subpart as one character.
  for (const auto& c : cases) {
    const std::string bytes = bytes_from_hex(c.hex);
    EXPECT_EQ(code_points(decode_utf8_lossy(bytes)), code_points(c.expected)) << c.name;
    EXPECT_EQ(hex_from_bytes(to_utf8_lossy(bytes)), hex_from_bytes(encode_utf8(c.expected)))
        << c.name;
    EXPECT_EQ(count_chars(bytes), c.expected.size()) << c.name;
  }
}

TEST(Utf8Decode, WellFormedTextGivesScalarValues) {
  const auto decoded = decode_utf8("h\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(code_points(*decoded), "U+0068 U+00E9 U+20AC U+1F600");
}

TEST(Utf8Cursor, WalksCharactersWithOffsets) {
  const std::string text = bytes_from_hex("61 C3 A9 FF E2 82 AC");
  Utf8Cursor cursor(text);
  struct Step {
    std::size_t offset;
    char32_t scalar;
    std::uint8_t length;
    bool valid;
  };
  // Offsets advance by each length: 0 + 1 = 1, 1 + 2 = 3, the invalid byte takes 1 to reach 4, and
  // the last 3 bytes end at 7, the size of the text.
  const Step steps[] = {
      {0, U'a', 1, true}, {1, 0xE9, 2, true}, {3, kReplacementCharacter, 1, false},
      {4, 0x20AC, 3, true}};
  for (const auto& step : steps) {
    ASSERT_FALSE(cursor.at_end()) << "offset " << step.offset;
    EXPECT_EQ(cursor.offset(), step.offset);
    const DecodedChar d = cursor.next();
    EXPECT_EQ(d.scalar, step.scalar) << "offset " << step.offset;
    EXPECT_EQ(d.length, step.length) << "offset " << step.offset;
    EXPECT_EQ(d.valid, step.valid) << "offset " << step.offset;
  }
  // After the last step the cursor must report its end exactly at text.size(), not past it.
  EXPECT_TRUE(cursor.at_end());
  EXPECT_EQ(cursor.offset(), text.size());
}

TEST(Utf8Encode, WritesEachWidth) {
  const struct {
    const char* name;
    char32_t c;
    const char* hex;
  } cases[] = {
      {"nul", 0x0, "00"},
      {"last one-byte", 0x7F, "7F"},
      {"first two-byte", 0x80, "C2 80"},
      {"last two-byte", 0x7FF, "DF BF"},
      {"first three-byte", 0x800, "E0 A0 80"},
      {"euro", 0x20AC, "E2 82 AC"},
      {"last three-byte", 0xFFFF, "EF BF BF"},
      {"first four-byte", 0x10000, "F0 90 80 80"},
      {"last scalar", 0x10FFFF, "F4 8F BF BF"},
      {"surrogate becomes replacement", 0xD800, "EF BF BD"},
      {"beyond range becomes replacement", 0x110000, "EF BF BD"},
  };
  for (const auto& c : cases) {
    // The leading x proves append_utf8 appends rather than overwrites; substr(1) strips it before
    // comparing.
    std::string out = "x";
    const std::size_t n = append_utf8(out, c.c);
    EXPECT_EQ(hex_from_bytes(out.substr(1)), c.hex) << c.name;
    EXPECT_EQ(n, out.size() - 1) << c.name;
    // utf8_width must predict the appended length, including the 3 bytes of U+FFFD for values that
    // are not scalar values.
    EXPECT_EQ(utf8_width(c.c), n) << c.name;
    // Only scalar values round-trip; the surrogate and out-of-range rows encode U+FFFD instead of
    // their input.
    if (is_scalar_value(c.c)) {
      const auto back = decode_utf8(out.substr(1));
      ASSERT_TRUE(back.has_value()) << c.name;
      EXPECT_EQ(*back, std::u32string(1, c.c)) << c.name;
    }
  }
}

// Counts scalar values, so a base letter followed by a combining mark counts as two.
TEST(Utf8Count, CountsScalarValuesNotBytes) {
  const struct {
    const char* name;
    std::string text;
    std::size_t bytes;
    std::size_t chars;
  } cases[] = {
      {"empty", "", 0, 0},
      {"accented words", "h\xC3\xA9llo w\xC3\xB6rld\n", 14, 12},
      {"emoji", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 8, 2},
      {"combining mark counts apart", "e\xCC\x81", 3, 2},
      {"ascii longer than a word", "abcdefghijklmnopqrstuvwxyz", 26, 26},
  };
  for (const auto& c : cases) {
    // Checks the row's own byte count first, so a mistyped escape shows up as a data error rather
    // than a counting failure.
    EXPECT_EQ(c.text.size(), c.bytes) << c.name;
    EXPECT_EQ(count_chars(c.text), c.chars) << c.name;
  }
}

TEST(Utf8Ascii, DetectsNonAsciiAnywhere) {
  EXPECT_TRUE(is_ascii(""));
  // Forty ASCII bytes go through five eight-byte words of the word scan.
  EXPECT_TRUE(is_ascii("plain ascii text longer than eight bytes"));
  // The non-ASCII bytes follow five full words in the two-byte tail, so the byte loop after the
  // word scan must catch them.
  EXPECT_FALSE(is_ascii("plain ascii text longer than eight bytes\xC3\xA9"));
  EXPECT_FALSE(is_ascii("\x80"));
}

}  // namespace
}  // namespace platform::text
