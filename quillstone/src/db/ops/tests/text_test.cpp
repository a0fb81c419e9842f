// The pure text helpers: logical lines and their views, counts, the "+N" form, snippets,
// chat ids and blocks, and path text.
#include "quillstone/src/db/ops/chat_text.hpp"
#include "quillstone/src/db/ops/grep.hpp"
#include "quillstone/src/db/ops/line_text.hpp"
#include "quillstone/src/db/ops/path_text.hpp"
#include "quillstone/src/db/ops/snippet.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

namespace quillstone::db::ops {
namespace {

using ::testing::ElementsAreArray;
using ::testing::StartsWith;

// Text is cut at LF. Only a CR directly before the LF is removed, and a final LF does not start
// another line. count_logical_lines must agree with the number of lines iterated.
TEST(LogicalLines, CutRules) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"empty text", "", {}},
      {"one line feed", "\n", {""}},
      {"final line feed adds no line", "a\nb\n", {"a", "b"}},
      {"no final line feed", "a\nb", {"a", "b"}},
      {"empty line between", "a\n\nb", {"a", "", "b"}},
      {"CR LF ends a line, a lone CR stays", "a\r\nb\r", {"a", "b\r"}},
      {"only the CR right before LF goes", "a\r\r\n", {"a\r"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    // logical_lines yields views; each one is copied into a string here so it outlives the loop
    // iteration.
    for (auto line : logical_lines(c.text)) got.emplace_back(line);
    EXPECT_THAT(got, ElementsAreArray(c.lines)) << c.name;
    EXPECT_EQ(count_logical_lines(c.text), c.lines.size()) << c.name;
  }
}

// Every view joins its lines with "\n" and no trailing line feed, so CR LF input comes back with
// plain LFs.
TEST(LineViews, HeadTailSlice) {
  const std::string five = "1\n2\n3\n4\n5\n";
  const std::string crlf = "a\r\nb\r\nc\r\n";
  struct Case {
    const char* name;
    std::string got;
    std::string expected;
  };
  const Case cases[] = {
      {"head 3 of five", head_text(five, 3), "1\n2\n3"},
      {"head 0", head_text(five, 0), ""},
      {"head past the end", head_text(five, 99), "1\n2\n3\n4\n5"},
      {"head of CR LF lines", head_text(crlf, 2), "a\nb"},
      {"head of empty", head_text("", 3), ""},
      {"tail last 2", tail_text(five, TailLines::last(2)), "4\n5"},
      {"tail last 10 of three", tail_text("a\nb\nc", TailLines::last(10)), "a\nb\nc"},
      {"tail last 0", tail_text(five, TailLines::last(0)), ""},
      {"tail from line 2", tail_text("a\nb\nc", TailLines::from_line(2)), "b\nc"},
      {"tail from line 4 of three", tail_text("a\nb\nc", TailLines::from_line(4)), ""},
      {"tail from line 0 is line 1", tail_text("a\nb", TailLines::from_line(0)), "a\nb"},
      {"slice 2..2", slice_lines("a\nb\nc", 2, 2), "b"},
      {"slice 2..100", slice_lines("a\nb\nc", 2, 100), "b\nc"},
      {"slice past the end", slice_lines("a\nb\nc", 5, 6), ""},
      {"slice of empty", slice_lines("", 1, 1), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
  // These are the forms that ParseLinesSpec below compares against.
  EXPECT_EQ(TailLines::last(10).debug_string(), "Last(10)");
  EXPECT_EQ(TailLines::from_line(5).debug_string(), "FromLine(5)");
}

// "accented words" is 14 bytes but 12 chars, so chars counts characters rather than bytes. The
// no-break and ideographic spaces split words like ASCII blanks. "blanks only" has two lines but
// no words.
TEST(LineViews, Counts) {
  struct Case {
    const char* name;
    std::string text;
    DocumentCounts counts;  // bytes, lines, words, chars
  };
  const Case cases[] = {
      {"empty", "", {0, 0, 0, 0}},
      {"accented words", "h\xC3\xA9llo w\xC3\xB6rld\n", {14, 1, 2, 12}},
      {"no-break space separates", "a\xC2\xA0" "b", {4, 1, 2, 3}},
      {"CR LF", "a b\r\nc\r\n", {8, 2, 3, 8}},
      {"ideographic space and tabs", "x\xE3\x80\x80y\tz", {7, 1, 3, 5}},
      {"blanks only", " \n\t ", {4, 2, 0, 4}},
  };
  for (const auto& c : cases) EXPECT_EQ(count_lines(c.text), c.counts) << c.name;
}

// Surrounding blanks are trimmed and leading zeros allowed. 4294967295 is accepted and one more is
// a number error. "+0" is rejected only after parsing, so "+000" gives the same message. Anything
// but digits after "+" is a form error.
TEST(LineViews, ParseLinesSpec) {
  struct Case {
    const char* text;
    std::string result;  // "FromLine(n)" or the message
  };
  const Case cases[] = {
      {"+5", "FromLine(5)"},
      {"  +5\t", "FromLine(5)"},
      {"+007", "FromLine(7)"},
      {"+4294967295", "FromLine(4294967295)"},
      {"5", "lines string must be \"+N\" (start at logical line N)"},
      {"   ", "lines string must be \"+N\" (start at logical line N)"},
      {"+", "invalid lines: bare \"+\""},
      {" + ", "invalid lines: bare \"+\""},
      {"+-5", "invalid \"+N\" form: \"+-5\""},
      {"+5 lines", "invalid \"+N\" form: \"+5 lines\""},
      {"+ 5", "invalid \"+N\" form: \"+ 5\""},
      {"+4294967296", "invalid \"+N\" number: \"+4294967296\""},
      {"+99999999999999999999999", "invalid \"+N\" number: \"+99999999999999999999999\""},
      {"+0", "+0 is not allowed"},
      {"+000", "+0 is not allowed"},
  };
  for (const auto& c : cases) {
    auto r = parse_lines_spec(c.text);
    EXPECT_EQ(r ? r->debug_string() : r.error(), c.result) << '"' << c.text << '"';
  }
}

// The window starts 40 bytes before the match and holds 200 characters. For the match at byte 100
// that is 40 x, "needle" and 154 y (40+6+154 = 200), with ellipses because text was cut on both
// sides.
TEST(Snippets, MatchingLines) {
  const std::string ell = "\xE2\x80\xA6";
  const std::string long_ascii = std::string(100, 'x') + "needle" + std::string(300, 'y');
  const std::string fifty = std::string(20, 'a') + "match" + std::string(25, 'b');
  struct Case {
    const char* name;
    std::string content;
    std::string keywords;
    std::string snippet;
    std::optional<std::uint64_t> line;
  };
  // A trailing ellipsis appears whenever text follows the match, even inside the window, and none
  // appears when the match ends the text. Only the first keyword is searched, literally and
  // case-insensitively. Without a match there is no line number, and the first 200 characters are
  // returned.
  const Case cases[] = {
      {"match near the start", "0123456789hello world", "hello", "0123456789hello world" + ell, 1},
      {"match at byte 100", long_ascii, "needle",
       ell + std::string(40, 'x') + "needle" + std::string(154, 'y') + ell, 1},
      {"short text, match before the end", fifty, "MATCH", fifty + ell, 1},
      {"match ends at the end", "abc end", "end", "abc end", 1},
      {"first word only, case-insensitive, inside a word", "one\ntwo\nthe Deployment\n", "  deploy notes",
       "one\ntwo\nthe Deployment\n" + ell, 3},
      {"meta characters are literal", "a-b axb a.b", "a.b", "a-b axb a.b", 1},
      {"c++ literally", "c and c++", "c++", "c and c++", 1},
      {"no match", "nothing here", "absent", "nothing here", std::nullopt},
      {"blank keywords", "text", "  \t ", "text", std::nullopt},
      {"query syntax stays literal", "title: x", "+title:x", "title: x", std::nullopt},
      {"fallback keeps 200 characters", std::string(250, 'z'), "q", std::string(200, 'z'), std::nullopt},
  };
  for (const auto& c : cases) {
    const auto m = matching_lines(c.content, c.keywords);
    EXPECT_EQ(m.snippet, c.snippet) << c.name;
    EXPECT_EQ(m.line_number, c.line) << c.name;
  }
}

TEST(Snippets, WindowStartsOnACharacterBoundary) {
  // "x", then "é" at bytes 1-2, then 39 letters and the match at byte 42: 40 bytes ahead is
  // byte 2, inside "é", so the window moves back to byte 1.
  const std::string content = "x\xC3\xA9" + std::string(39, 'b') + "target";
  const auto m = matching_lines(content, "target");
  // The snippet starts at the character boundary at byte 1, so it begins with the ellipsis and the
  // whole "é".
  EXPECT_EQ(m.snippet, "\xE2\x80\xA6\xC3\xA9" + std::string(39, 'b') + "target");
  EXPECT_EQ(m.line_number, 1U);
  // 200 characters, not bytes: a multi-byte text keeps 200 characters.
  std::string accents;
  for (int i = 0; i < 300; ++i) accents += "\xC3\xA9";
  // The 600-byte text is cut to 400 bytes, i.e. 200 characters of two bytes each.
  EXPECT_EQ(matching_lines(accents, "zzz").snippet.size(), 400U);
}

// Every failure is InvalidInput, and its message starts with the listed prefix. The nesting limit
// counts only unescaped parentheses outside character classes.
TEST(Grep, CompileErrorsAndLimits) {
  std::string escaped_parens;
  for (int i = 0; i < 300; ++i) escaped_parens += "\\(";
  std::string huge;
  for (int i = 0; i < 20000; ++i) huge += "\\pL";
  struct Case {
    const char* name;
    std::string pattern;
    std::string message_start;  // empty: compiles
  };
  // Back-references are refused as parse errors. The oversized pattern fails with the size-limit
  // message instead of the "regex parse error" prefix.
  const Case cases[] = {
      {"plain", "ab+c", ""},
      {"inline flags and classes", "(?i)\\p{L}+\\d{2,3}", ""},
      {"unclosed group", "(", "regex parse error: "},
      {"back-reference", "(a)\\1", "regex parse error: "},
      {"nesting at the limit", std::string(250, '(') + std::string(250, ')'), ""},
      {"nesting beyond the limit", std::string(251, '(') + std::string(251, ')'),
       "regex parse error: exceeds the nesting limit of 250"},
      {"escaped parentheses do not nest", escaped_parens, ""},
      {"parentheses in a class do not nest", "[" + std::string(300, '(') + "]", ""},
      {"too large", huge, "Compiled regex exceeds size limit of 10485760 bytes."},
  };
  for (const auto& c : cases) {
    auto r = compile_grep_pattern(c.pattern);
    if (c.message_start.empty()) {
      EXPECT_TRUE(r.has_value()) << c.name << ": " << r.error().to_string();
    } else {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error().kind, StoreErrorKind::InvalidInput) << c.name;
      EXPECT_THAT(r.error().message, StartsWith(c.message_start)) << c.name;
    }
  }
}

TEST(Grep, LineSelection) {
  // Lines are numbered 1 alpha, 2 beta (its CR removed), 3 empty, 4 ABC, 5 abc.
  const std::string text = "alpha\nbeta\r\n\nABC\nabc\n";
  struct Case {
    const char* name;
    std::string pattern;
    std::uint64_t max;
    bool invert;
    std::vector<std::pair<std::uint64_t, std::string>> rows;
  };
  // A max of 0 means no limit. "a$" matches beta because the CR before LF is gone before matching.
  // The empty pattern matches every line, so inverting it selects none.
  const Case cases[] = {
      {"case-sensitive", "abc", 0, false, {{5, "abc"}}},
      {"case folding by flag", "(?i)abc", 0, false, {{4, "ABC"}, {5, "abc"}}},
      {"empty lines", "^$", 0, false, {{3, ""}}},
      {"dollar before a CR", "a$", 0, false, {{1, "alpha"}, {2, "beta"}}},
      {"limit keeps the first", "a", 2, false, {{1, "alpha"}, {2, "beta"}}},
      {"inverted", "a", 0, true, {{3, ""}, {4, "ABC"}}},
      {"empty pattern selects all", "", 0, false, {{1, "alpha"}, {2, "beta"}, {3, ""}, {4, "ABC"}, {5, "abc"}}},
      {"empty pattern inverted selects none", "", 0, true, {}},
  };
  for (const auto& c : cases) {
    auto compiled = compile_grep_pattern(c.pattern);
    ASSERT_TRUE(compiled.has_value()) << c.name;
    std::vector<std::pair<std::uint64_t, std::string>> got;
    for (auto& row : grep_lines(text, **compiled, c.max, c.invert)) got.emplace_back(row.line, row.text);
    EXPECT_EQ(got, c.rows) << c.name;
  }
}

TEST(ChatText, IdsEscapesAndBlocks) {
  // "a\r:b" reports line breaks rather than the colon, so line breaks are checked first. Blanks,
  // "#" and backslashes are allowed in ids.
  const std::pair<const char*, const char*> ids[] = {
      {"ann", ""},
      {"a b#\\", ""},
      {"", "invalid input: chat id must not be empty"},
      {"a:b", "invalid input: chat id must not contain ':'"},
      {"a\nb", "invalid input: chat id must not contain line breaks"},
      {"a\r:b", "invalid input: chat id must not contain line breaks"},
  };
  for (const auto& [id, error] : ids) {
    auto r = validate_chat_id(id);
    EXPECT_EQ(r ? std::string() : r.error().to_string(), error) << '"' << id << '"';
  }
  // Both "#" and backslash are escaped with a preceding backslash.
  EXPECT_EQ(escape_chat_text("a#b\\c"), "a\\#b\\\\c");
  EXPECT_EQ(escape_chat_text("plain"), "plain");

  struct Block {
    const char* name;
    std::string current;
    std::string message;
    std::string block;
  };
  // The separator tops the current text up to two line feeds, and an empty document gets none.
  // Trailing CRs and LFs of the message are dropped before "\n\n" is added, so a message of only
  // line feeds leaves the heading followed by four LFs. Other trailing blanks stay.
  const Block blocks[] = {
      {"after a letter", "Hello", "hi", "\n\n## ann\n\nhi\n\n"},
      {"after one line feed", "Hello\n", "hi", "\n## ann\n\nhi\n\n"},
      {"after two line feeds", "Hello\n\n", "hi", "## ann\n\nhi\n\n"},
      {"a single line feed", "\n", "hi", "\n## ann\n\nhi\n\n"},
      {"empty document", "", "hi", "## ann\n\nhi\n\n"},
      {"trailing CR LF of the message go", "x\n\n", "hi\r\n\r\n", "## ann\n\nhi\n\n"},
      {"a message of line feeds", "x\n\n", "\n\n\n", "## ann\n\n\n\n"},
      {"other trailing blanks stay", "x\n\n", "hi \t", "## ann\n\nhi \t\n\n"},
  };
  for (const auto& b : blocks) EXPECT_EQ(chat_block(b.current, "ann", b.message), b.block) << b.name;
}

TEST(PathText, TrimAndJoin) {
  // All trailing slashes go, except that a lone "/" stays; "//" becomes empty.
  const std::pair<const char*, const char*> trims[] = {
      {"/", "/"}, {"/a/", "/a"}, {"/a///", "/a"}, {"//", ""}, {"", ""}, {"a", "a"},
  };
  for (const auto& [in, out] : trims) EXPECT_EQ(trim_trailing_slashes(in), out) << in;
  EXPECT_EQ(join_trimmed_child_path("/", "a"), "/a");
  // Trailing slashes of the parent and leading slashes of the child are both dropped, and an empty
  // parent is treated as the root.
  EXPECT_EQ(join_trimmed_child_path("/d//", "//a"), "/d/a");
  EXPECT_EQ(join_trimmed_child_path("", "a"), "/a");
}

}  // namespace
}  // namespace quillstone::db::ops
