// Path parsing, lenient normalisation, the entry-name rule, joining and splitting.
#include "quillstone/src/resource_path.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillstone {
namespace {

// One row for parse_resource_path: the expected names when `error` is empty, otherwise the exact
// refusal message.
struct ParseCase {
  std::string name;
  std::string input;
  std::vector<std::string> names;  // expected on success
  std::string error;               // expected InvalidInput message, empty on success
};

// Strict parsing trims surrounding blanks, including those around the root in root_nbsp, and
// collapses repeated leading slashes, but refuses an empty segment anywhere else. Only names made
// entirely of ASCII digits are refused, so "2024-01", "+1", "1.5" and "1e3" pass. "//" counts as a
// trailing slash rather than the root, and trimming comes before the segment checks, as
// blank_then_empty_segment shows.
TEST(ResourcePathTest, StrictParse) {
  const std::vector<ParseCase> cases = {
      {"plain", "/docs/a", {"docs", "a"}, ""},
      {"blank_around", " /docs/a ", {"docs", "a"}, ""},
      {"double_leading_slash", "//docs/a", {"docs", "a"}, ""},
      {"triple_leading_slash", "///docs/a", {"docs", "a"}, ""},
      {"root", "/", {}, ""},
      {"root_blanks", " / ", {}, ""},
      {"root_tabs", "\t/\t", {}, ""},
      {"root_nbsp", "\xC2\xA0/\xE3\x80\x80", {}, ""},
      {"control_char_name", "/a\x01" "b", {"a\x01" "b"}, ""},
      {"non_ascii", "/d\xC3\xA9j\xC3\xA0", {"d\xC3\xA9j\xC3\xA0"}, ""},
      {"dated_name", "/2024-01", {"2024-01"}, ""},
      {"chapter", "/chapter2", {"chapter2"}, ""},
      {"signed_number", "/+1/1.5/1e3/1 2", {"+1", "1.5", "1e3", "1 2"}, ""},
      {"empty", "", {}, "path must be absolute (start with /)"},
      {"blank", "   ", {}, "path must be absolute (start with /)"},
      {"relative", "docs/a", {}, "path must be absolute (start with /)"},
      {"tilde", "~/a", {}, "path must be absolute (start with /)"},
      {"trailing_slash", "/docs/", {}, "non-root path must not end with /"},
      {"double_slash_only", "//", {}, "non-root path must not end with /"},
      {"empty_segment", "/docs//a", {}, "empty path segment"},
      {"dot", "/docs/./a", {}, "name must not be '.' or '..'"},
      {"dotdot", "/docs/../a", {}, "name must not be '.' or '..'"},
      {"backslash", "/a\\b", {}, "path must not contain backslash"},
      {"backslash_relative", "a\\b", {}, "path must not contain backslash"},
      {"year", "/2024", {}, "name must not be a pure decimal number"},
      {"zero", "/docs/0", {}, "name must not be a pure decimal number"},
      {"blank_then_empty_segment", " /docs//a", {}, "empty path segment"},
  };
  // A refusal is compared as a whole StoreError, so both its kind and its exact text must match.
  for (const auto& c : cases) {
    auto r = parse_resource_path(c.input);
    if (c.error.empty()) {
      ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().to_string();
      EXPECT_EQ(r->names(), c.names) << c.name;
    } else {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error(), StoreError::invalid_input(c.error)) << c.name;
    }
  }
}

// A default ResourcePath is the root; the canonical text drops the blanks and the extra leading
// slash the parser accepted.
TEST(ResourcePathTest, CanonicalText) {
  EXPECT_EQ(ResourcePath{}.to_string(), "/");
  EXPECT_EQ(parse_resource_path(" //docs/a ")->to_string(), "/docs/a");
}

// One row for normalize_client_path: the canonical text expected on success, or the refusal
// message.
struct NormalizeCase {
  std::string name;
  std::string input;
  std::string result;  // expected canonical text on success
  std::string error;
};

// Client normalisation is lenient: a missing leading slash is added, "." and empty segments and a
// trailing slash are dropped, and ".." removes the previous name, so "/docs/a/.." gives "/docs". A
// ".." with no name left to remove is refused, as are blank input, bytes that are not UTF-8, pure
// decimal names and backslashes.
TEST(ResourcePathTest, ClientNormalisation) {
  const std::vector<NormalizeCase> cases = {
      {"dots_and_slashes", "docs/./a//b/", "/docs/a/b", ""},
      {"dotdot_up", "/docs/a/..", "/docs", ""},
      {"lone_dot", ".", "/", ""},
      {"blank_around", "  /a ", "/a", ""},
      {"escape_root", "/..", "", "path escapes above root (..)"},
      {"escape_later", "/a/../../b", "", "path escapes above root (..)"},
      {"blank", " \t ", "", "path must not be empty"},
      {"not_utf8", "/a\xFF", "", "path must be valid UTF-8"},
      {"number", "/123", "", "name must not be a pure decimal number"},
      {"backslash", "/a\\b", "", "path must not contain backslash"},
  };
  for (const auto& c : cases) {
    auto r = normalize_client_path(c.input);
    if (c.error.empty()) {
      ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().to_string();
      EXPECT_EQ(*r, c.result) << c.name;
    } else {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error(), StoreError::invalid_input(c.error)) << c.name;
    }
  }
  // The lenient resolver itself neither trims nor tests for backslashes.
  EXPECT_EQ(normalize_lenient_path("a/b/../c").value(), "/a/c");
}

// Each row gives a name and the message for the first rule it breaks; an empty message means the
// name is accepted. The 100-digit name is still refused, so the decimal rule does not depend on
// the number fitting an integer, and leading zeros as in "007" do not save a name.
TEST(ResourcePathTest, EntryNameRuleOrder) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "name must not be empty"},
      {".", "name must not be '.' or '..'"},
      {"..", "name must not be '.' or '..'"},
      {"12/3", "name must not contain '/'"},
      {"a\\b", "name must not contain '\\'"},
      {"007", "name must not be a pure decimal number"},
      {std::string(100, '9'), "name must not be a pure decimal number"},
      {"\xD9\xA1\xD9\xA2", ""},  // Arabic-Indic digits are not ASCII digits
      {"chapter2", ""},
      {"a b", ""},
  };
  // Besides the message, each refusal must be of kind InvalidInput.
  for (const auto& [name, error] : cases) {
    auto r = validate_entry_name(name);
    if (error.empty()) {
      EXPECT_TRUE(r.has_value()) << "name '" << name << "'";
    } else {
      ASSERT_FALSE(r.has_value()) << "name '" << name << "'";
      EXPECT_EQ(r.error().message, error) << "name '" << name << "'";
      EXPECT_EQ(r.error().kind, StoreErrorKind::InvalidInput);
    }
  }
}

// join_child_path only glues parent, slash and name: a parent ending in a slash gives "/docs//a".
// split_parent_and_name trims its input, reports "/" as the parent of a top-level name, and
// refuses the root itself and a trailing slash.
TEST(ResourcePathTest, JoinAndSplit) {
  EXPECT_EQ(join_child_path("/", "a"), "/a");
  EXPECT_EQ(join_child_path("/docs", "a"), "/docs/a");
  EXPECT_EQ(join_child_path("/docs/", "a"), "/docs//a");

  EXPECT_EQ(split_parent_and_name("/a").value(), (ParentAndName{"/", "a"}));
  EXPECT_EQ(split_parent_and_name(" /a/b/c").value(), (ParentAndName{"/a/b", "c"}));
  EXPECT_EQ(split_parent_and_name("/").error(),
            StoreError::invalid_input("path must name an entry under root (not / alone)"));
  EXPECT_EQ(split_parent_and_name("/a/").error(), StoreError::invalid_input("non-root path must not end with /"));
}

}  // namespace
}  // namespace quillstone
