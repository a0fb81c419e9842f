/*
 * Tests trimming of Unicode white space from the start, the end and both ends, and is_blank, over
 * ASCII blanks, white space beyond ASCII and characters that look blank but are not White_Space.
 * It also shows that an invalid byte, a truncated sequence or a stray continuation byte stops
 * trimming and is kept.
 */
#include "platform/text/trim.hpp"

#include <gtest/gtest.h>

#include <string>

namespace platform::text {
namespace {

TEST(Trim, RemovesUnicodeWhiteSpaceAtBothEnds) {
  const struct {
    const char* name;
    std::string text;
    std::string start;
    std::string end;
    std::string both;
  } cases[] = {
      {"empty", "", "", "", ""},
      {"nothing to trim", "a b", "a b", "a b", "a b"},
      {"ascii blanks", " \t\n\v\f\ra b\r\n ", "a b\r\n ", " \t\n\v\f\ra b", "a b"},
      {"only white space", " \xC2\xA0\xE3\x80\x80\n", "", "", ""},
      {"no-break space", "\xC2\xA0x\xC2\xA0", "x\xC2\xA0", "\xC2\xA0x", "x"},
      {"next line U+0085", "\xC2\x85x\xC2\x85", "x\xC2\x85", "\xC2\x85x", "x"},
      {"ogham space", "\xE1\x9A\x80x", "x", "\xE1\x9A\x80x", "x"},
      {"en quad to hair space", "\xE2\x80\x80\xE2\x80\x8Ax\xE2\x80\x8A", "x\xE2\x80\x8A",
       "\xE2\x80\x80\xE2\x80\x8Ax", "x"},
      {"line and paragraph separators", "\xE2\x80\xA8x\xE2\x80\xA9", "x\xE2\x80\xA9",
       "\xE2\x80\xA8x", "x"},
      {"narrow and math spaces", "\xE2\x80\xAFx\xE2\x81\x9F", "x\xE2\x81\x9F", "\xE2\x80\xAFx",
       "x"},
      {"ideographic space", "\xE3\x80\x80/docs\xE3\x80\x80", "/docs\xE3\x80\x80",
       "\xE3\x80\x80/docs", "/docs"},
      {"zero-width space is kept", "\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B",
       "\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},
      {"information separator is kept", "\x1Fx\x1F", "\x1Fx\x1F", "\x1Fx\x1F", "\x1Fx\x1F"},
      {"multibyte letters at the ends stay", "\xC3\xA9 x \xE2\x82\xAC", "\xC3\xA9 x \xE2\x82\xAC",
       "\xC3\xA9 x \xE2\x82\xAC", "\xC3\xA9 x \xE2\x82\xAC"},
      {"invalid byte stops trimming", " \xFF ", "\xFF ", " \xFF", "\xFF"},
      {"truncated sequence at the end stays", " x\xE3\x80", "x\xE3\x80", " x\xE3\x80",
       "x\xE3\x80"},
      {"stray continuation before space", "x\x80 ", "x\x80 ", "x\x80", "x\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_start(c.text), c.start) << c.name;
    EXPECT_EQ(trim_end(c.text), c.end) << c.name;
    EXPECT_EQ(trim(c.text), c.both) << c.name;
    // A text is blank exactly when trimming both ends leaves nothing.
    EXPECT_EQ(is_blank(c.text), c.both.empty()) << c.name;
  }
}

}  // namespace
}  // namespace platform::text
