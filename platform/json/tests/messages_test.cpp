// Message texts shared with other readers of the same family.
#include <gtest/gtest.h>

#include <string>

#include "platform/json/error.hpp"
#include "platform/json/messages.hpp"

namespace platform::json::testing {
namespace {

TEST(JsonMessages, FoundDescriptions) {
  struct Case {
    Found found;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {Found::null(), "null"},
      {Found::boolean_value(true), "boolean `true`"},
      {Found::boolean_value(false), "boolean `false`"},
      {Found::unsigned_integer(2), "integer `2`"},
      {Found::signed_integer(-5), "integer `-5`"},
      {Found::floating(2.5), "floating point `2.5`"},
      {Found::floating(5.0), "floating point `5.0`"},
      {Found::string("x"), "string \"x\""},
      {Found::string("a\"b\\c\n\t\r"), R"(string "a\"b\\c\n\t\r")"},
      {Found::string(std::string("\x00\x1b\x7f", 3)), R"(string "\0\u{1b}\u{7f}")"},
      {Found::string("caf\xc3\xa9"), "string \"caf\xc3\xa9\""},
      {Found::string("it's"), "string \"it's\""},
      {Found::string("a\xc2\xa0" "b"), R"(string "a\u{a0}b")"},
      {Found::string("e\xcc\x81"), R"(string "e\u{301}")"},
      {Found::string("\xe2\x80\xa8"), R"(string "\u{2028}")"},
      {Found::string("\xff"), "string \"\xef\xbf\xbd\""},
      {Found::sequence(), "sequence"},
      {Found::map(), "map"},
      {Found::unit(), "unit value"},
  };
  // The expected text is streamed after the check so that a failing case names itself.
  for (const auto& c : cases) EXPECT_EQ(c.found.describe(), c.expected) << c.expected;
}

// The list wording depends on the count: one name gives "expected `a`", two give "`a` or `b`", and
// three or more give "one of" with commas. None gives "there are no fields" or "there are no
// variants". one_of on an empty list is the empty string, and with_elements drops the plural at a
// count of 1.
TEST(JsonMessages, FieldAndVariantLists) {
  struct Case {
    std::string actual;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {unknown_field("a", {"content"}), "unknown field `a`, expected `content`"},
      {unknown_field("x", {"q", "dir"}), "unknown field `x`, expected `q` or `dir`"},
      {unknown_field("port", {"listen", "database_path", "index_dir", "workers", "timeout", "authenticate"}),
       "unknown field `port`, expected one of `listen`, `database_path`, `index_dir`, `workers`, `timeout`, "
       "`authenticate`"},
      {unknown_field("x", {}), "unknown field `x`, there are no fields"},
      {unknown_variant("Subscribe", {"subscribe", "unsubscribe", "append", "say"}),
       "unknown variant `Subscribe`, expected one of `subscribe`, `unsubscribe`, `append`, `say`"},
      {unknown_variant("zip", {"none", "lz4"}), "unknown variant `zip`, expected `none` or `lz4`"},
      {unknown_variant("x", {}), "unknown variant `x`, there are no variants"},
      {missing_field("server"), "missing field `server`"},
      {duplicate_field("content"), "duplicate field `content`"},
      {invalid_type(Found::floating(1.5), "u64"), "invalid type: floating point `1.5`, expected u64"},
      {invalid_value(Found::signed_integer(-1), "u32"), "invalid value: integer `-1`, expected u32"},
      {invalid_length(2, with_elements("struct ServerSection", 6)),
       "invalid length 2, expected struct ServerSection with 6 elements"},
      {with_elements("struct FacetOptions", 1), "struct FacetOptions with 1 element"},
      {untagged_no_match("LinesWire"), "data did not match any variant of untagged enum LinesWire"},
      {one_of({}), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(JsonMessages, ErrorTextWithPlaceAndPath) {
  Error e = Error::data("missing field `x`");
  EXPECT_EQ(e.text(), "missing field `x`");
  EXPECT_EQ(e.text_with_path(), "missing field `x`");
  e.line = 2;
  e.column = 0;
  e.path = {"a", "[3]", "b"};
  EXPECT_EQ(e.text(), "missing field `x` at line 2 column 0");
  EXPECT_EQ(e.path_text(), "a[3].b");
  EXPECT_EQ(e.text_with_path(), "a[3].b: missing field `x` at line 2 column 0");
}

}  // namespace
}  // namespace platform::json::testing
