/*
 * Checks boundary tests, floor and ceiling at every offset of a mixed text of one- to four-byte
 * characters, the empty text, and prefixes cut by character count or byte count.
 */
#include "platform/text/char_boundary.hpp"

#include <gtest/gtest.h>

#include <string>

namespace platform::text {
namespace {

// "a", "é" (2 bytes), "€" (3 bytes), "😀" (4 bytes): characters start at 0, 1, 3 and 6; the
// text is 10 bytes long.
const std::string kMixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";

TEST(CharBoundary, FloorAndCeilAtEveryOffset) {
  const struct {
    std::size_t index;
    bool boundary;
    std::size_t floor;
    std::size_t ceil;
  } cases[] = {
      {0, true, 0, 0},   {1, true, 1, 1},   {2, false, 1, 3},  {3, true, 3, 3},
      {4, false, 3, 6},  {5, false, 3, 6},  {6, true, 6, 6},   {7, false, 6, 10},
      {8, false, 6, 10}, {9, false, 6, 10}, {10, true, 10, 10}, {11, false, 10, 10},
      {1000, false, 10, 10},
  };
  // E.g. index 4 lies inside the three-byte "€" at bytes 3 to 5, so its floor is 3 and its ceiling
  // 6; indices past the end go to 10.
  for (const auto& c : cases) {
    EXPECT_EQ(is_char_boundary(kMixed, c.index), c.boundary) << "index " << c.index;
    EXPECT_EQ(floor_char_boundary(kMixed, c.index), c.floor) << "index " << c.index;
    EXPECT_EQ(ceil_char_boundary(kMixed, c.index), c.ceil) << "index " << c.index;
  }
}

TEST(CharBoundary, EmptyText) {
  EXPECT_TRUE(is_char_boundary("", 0));
  EXPECT_FALSE(is_char_boundary("", 1));
  // An index past the end of the empty text floors to its length, 0.
  EXPECT_EQ(floor_char_boundary("", 5), 0u);
  EXPECT_EQ(ceil_char_boundary("", 0), 0u);
}

TEST(CharBoundary, PrefixesByCharactersAndBytes) {
  const struct {
    const char* name;
    std::string text;
    std::size_t limit;
    std::string by_chars;
    std::string by_bytes;
  } cases[] = {
      {"zero", kMixed, 0, "", ""},
      {"one", kMixed, 1, "a", "a"},
      {"two", kMixed, 2, "a\xC3\xA9", "a"},
      {"three", kMixed, 3, "a\xC3\xA9\xE2\x82\xAC", "a\xC3\xA9"},
      {"all", kMixed, 4, kMixed, "a\xC3\xA9"},
      {"more than there is", kMixed, 200, kMixed, kMixed},
      {"invalid byte counts as one", "\xFF" "bc", 2, "\xFF" "b", "\xFF" "b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(take_chars(c.text, c.limit), c.by_chars) << c.name;
    // A byte limit of 2 falls inside "é", so the byte cut backs off to "a" while two characters
    // give "aé".
    EXPECT_EQ(take_bytes_at_boundary(c.text, c.limit), c.by_bytes) << c.name;
  }
}

}  // namespace
}  // namespace platform::text
