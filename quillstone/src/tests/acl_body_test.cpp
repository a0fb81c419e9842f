// Reading and validating stored ACL bodies.
#include "quillstone/src/acl_body.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quillstone {
namespace {

// The object form names each side; a side given as an empty object, like `deny` here, or a missing
// list inside a side, like `allow.write`, comes out as an empty list.
TEST(AclBodyTest, AcceptedBodies) {
  auto body = parse_acl_body(R"({"admin": false, "allow": {"read": ["/docs/*"]}, "deny": {}})");
  ASSERT_TRUE(body.has_value()) << body.error().to_string();
  EXPECT_FALSE(body->admin);
  EXPECT_EQ(body->allow.read, std::vector<std::string>{"/docs/*"});
  EXPECT_TRUE(body->allow.write.empty());
  EXPECT_TRUE(body->deny.read.empty());
  EXPECT_TRUE(body->deny.write.empty());

  // The positional form is an array of admin flag, allow side and deny side in that order; with
  // admin set, the relative rule "docs" is accepted here, while the same rule with admin false is
  // refused in RefusedBodies.
  auto positional = parse_acl_body(R"([true, {"read": ["docs"]}, {"write": []}])");
  ASSERT_TRUE(positional.has_value()) << positional.error().to_string();
  EXPECT_TRUE(positional->admin);
}

// Every body in the table must be refused with InvalidInput; messages from the JSON reader end in
// a position, so those rows compare only a prefix.
TEST(AclBodyTest, RefusedBodies) {
  struct Case {
    std::string name;
    std::string body;
    std::string message;  // exact, or a prefix when `prefix` is set
    bool prefix = false;
  };
  const std::vector<Case> cases = {
      {"rule_not_absolute", R"({"admin": false, "allow": {"read": ["docs"]}, "deny": {}})",
       "path must be absolute (start with /)"},
      {"empty_rule", R"({"admin": false, "allow": {"read": []}, "deny": {"write": ["  "]}})",
       "ACL rule must be absolute (start with /); use / for librarium root"},
      {"bare_subtree", R"({"admin": false, "allow": {"write": [" /* "]}, "deny": {}})",
       "ACL subtree rule must not be bare /*"},
      {"slash_subtree", R"({"admin": false, "allow": {"write": ["//*"]}, "deny": {}})",
       "ACL subtree rule must not be bare /*"},
      {"bad_name_in_rule", R"({"admin": false, "allow": {"read": ["/a/../b"]}, "deny": {}})",
       "name must not be '.' or '..'"},
      {"first_failure_wins", R"({"admin": false, "allow": {"read": ["/ok", "x"], "write": [""]}, "deny": {}})",
       "path must be absolute (start with /)"},
      {"missing_deny", R"({"admin": false, "allow": {}})", "missing field `deny` at line 1 column ", true},
      {"unknown_top_key", R"({"admin": false, "allow": {}, "deny": {}, "x": 1})",
       "unknown field `x`, expected one of `admin`, `allow`, `deny` at line 1 column ", true},
      {"unknown_side_key", R"({"admin": false, "allow": {"list": []}, "deny": {}})",
       "unknown field `list`, expected `read` or `write` at line 1 column ", true},
      {"duplicate_key", R"({"admin": false, "admin": true, "allow": {}, "deny": {}})",
       "duplicate field `admin` at line 1 column ", true},
      {"not_an_object", "5", "invalid type: integer `5`, expected struct AclBodyJson at line 1 column ", true},
  };
  for (const auto& c : cases) {
    auto r = parse_acl_body(c.body);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().kind, StoreErrorKind::InvalidInput) << c.name;
    // The prefix rows stop before the column number, which depends on where the reader gave up.
    if (c.prefix) {
      EXPECT_TRUE(r.error().message.starts_with(c.message)) << c.name << ": " << r.error().message;
    } else {
      EXPECT_EQ(r.error().message, c.message) << c.name;
    }
  }
}

}  // namespace
}  // namespace quillstone
