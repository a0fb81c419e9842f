/*
 * Tests the ACL helpers with table-driven cases: body and rule parsing with their exact messages,
 * read and write checks against paths, directory visibility, merging of several contexts, and JSON
 * output. Each loop streams the case name into every assertion, so a failure names its row.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/json/writer.hpp"
#include "quillstone/src/acl.hpp"

namespace quillstone {
namespace {

// Only the read lists are set, so write lists and admin keep their AclContext defaults. The name
// "reader" is what the single-context merge below expects to come back unchanged.
AclContext context(std::vector<std::string> allow_read, std::vector<std::string> deny_read = {}) {
  AclContext c;
  c.name = "reader";
  c.allow_read = std::move(allow_read);
  c.deny_read = std::move(deny_read);
  return c;
}

TEST(AclBody, AcceptedAndRefusedBodies) {
  struct Case {
    std::string name;
    std::string body;
    std::string error;  // empty: accepted; otherwise the start of the message
  };
  // Bodies come as an object or as a positional array of admin, allow and deny. The admin case
  // shows that rules in an admin body pass even when they are relative.
  const std::vector<Case> cases = {
      {"subtree read only", R"({"admin":false,"allow":{"read":["/docs/*"]},"deny":{}})", ""},
      {"array form", R"([false,{"read":["/"]},{}])", ""},
      {"admin rules unchecked", R"({"admin":true,"allow":{"read":["docs"]},"deny":{}})", ""},
      {"no deny", R"({"admin":false,"allow":{}})", "missing field `deny`"},
      {"extra key", R"({"admin":false,"allow":{},"deny":{},"x":1})",
       "unknown field `x`, expected one of `admin`, `allow`, `deny`"},
      {"extra side key", R"({"admin":false,"allow":{"list":[]},"deny":{}})",
       "unknown field `list`, expected `read` or `write`"},
      {"key twice", R"({"admin":false,"admin":false,"allow":{},"deny":{}})", "duplicate field `admin`"},
      {"short array", R"([false,{}])", "invalid length 2, expected struct AclBodyJson with 3 elements"},
      {"relative rule", R"({"admin":false,"allow":{"read":["docs"]},"deny":{}})",
       "path must be absolute (start with /)"},
      {"bare subtree", R"({"admin":false,"allow":{"read":["/*"]},"deny":{}})", "ACL subtree rule must not be bare /*"},
      {"blank rule", R"({"admin":false,"allow":{},"deny":{"write":["  "]}})",
       "ACL rule must be absolute (start with /); use / for librarium root"},
  };
  // Accepted bodies print the parse error on failure. Refused ones must be InvalidInput and must
  // start with the expected text.
  for (const auto& c : cases) {
    auto body = parse_acl_body(c.body);
    if (c.error.empty()) {
      EXPECT_TRUE(body) << c.name << ": " << body.error().debug_string();
      continue;
    }
    ASSERT_FALSE(body) << c.name;
    EXPECT_EQ(body.error().kind, StoreErrorKind::InvalidInput) << c.name;
    // rfind(prefix, 0) returns 0 only when the message begins with the prefix, so extra text after
    // the expected start does not fail the case.
    EXPECT_EQ(body.error().message.rfind(c.error, 0), 0u) << c.name << ": " << body.error().message;
  }
  // Sides left out of the body come back as empty lists, not as missing ones.
  auto lists = parse_acl_body(R"({"admin":false,"allow":{"read":["/docs/*"]},"deny":{}})");
  ASSERT_TRUE(lists);
  EXPECT_EQ(lists->allow.read, std::vector<std::string>{"/docs/*"});
  EXPECT_TRUE(lists->allow.write.empty());
  EXPECT_TRUE(lists->deny.read.empty());
  EXPECT_TRUE(lists->deny.write.empty());
}

TEST(AclRule, Validation) {
  struct Case {
    std::string rule;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"/", ""},
      {"/docs", ""},
      {"/docs/*", ""},
      {"  /docs  ", ""},
      {"/*", "ACL subtree rule must not be bare /*"},
      {" /*", "ACL subtree rule must not be bare /*"},
      {"/ /*", "ACL subtree rule must not be bare /*"},
      {"", "ACL rule must be absolute (start with /); use / for librarium root"},
      {"docs", "path must be absolute (start with /)"},
      {"/docs/", "non-root path must not end with /"},
  };
  for (const auto& c : cases) {
    auto checked = parse_acl_rule(c.rule);
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << "'" << c.rule << "': " << checked.error().debug_string();
    } else {
      ASSERT_FALSE(checked) << "'" << c.rule << "'";
      // Compares the whole StoreError, kind and exact message, where the body test only matched a
      // prefix.
      EXPECT_EQ(checked.error(), StoreError::invalid_input(c.error)) << "'" << c.rule << "'";
    }
  }
}

TEST(AclCheck, RulesAgainstPaths) {
  struct Case {
    std::string name;
    std::vector<std::string> allow;
    std::vector<std::string> deny;
    std::string path;
    bool granted;
  };
  const std::vector<Case> cases = {
      {"subtree grants child", {"/docs/*"}, {}, "/docs/a", true},
      {"subtree grants grandchild", {"/docs/*"}, {}, "/docs/a/b", true},
      {"subtree not itself", {"/docs/*"}, {}, "/docs", false},
      {"subtree not sibling prefix", {"/docs/*"}, {}, "/docsx", false},
      {"exact grants itself", {"/docs"}, {}, "/docs", true},
      {"exact not child", {"/docs"}, {}, "/docs/a", false},
      {"blanks around rule", {"  /docs  "}, {}, "/docs", true},
      {"doubled slash rule", {"//docs"}, {}, "/docs", true},
      {"root rule grants root only", {"/"}, {}, "/", true},
      {"root rule not below", {"/"}, {}, "/a", false},
      {"deny wins", {"/docs/*"}, {"/docs/secret"}, "/docs/secret", false},
      {"deny exact leaves child", {"/docs/*"}, {"/docs/secret"}, "/docs/secret/x", true},
      {"empty allow refuses", {}, {}, "/", false},
      {"case-sensitive", {"/Docs"}, {}, "/docs", false},
  };
  for (const auto& c : cases) {
    auto checked = check_read(context(c.allow, c.deny), c.path);
    // A refusal must be Forbidden "read denied", never an input error.
    EXPECT_EQ(checked.has_value(), c.granted) << c.name;
    if (!checked) {
      EXPECT_EQ(checked.error(), StoreError::forbidden("read denied")) << c.name;
    }
  }
  // Write grants feed check_write only. The same path is still refused by check_read.
  AclContext writer;
  writer.allow_write = {"/w/*"};
  EXPECT_TRUE(check_write(writer, "/w/x"));
  EXPECT_EQ(check_write(writer, "/r/x").error(), StoreError::forbidden("write denied"));
  EXPECT_EQ(check_read(writer, "/w/x").error(), StoreError::forbidden("read denied"));
}

TEST(AclCheck, AdminAndInvalidPaths) {
  AclContext admin;
  admin.admin = true;
  // Admin skips every path check, so even a relative path passes.
  EXPECT_TRUE(check_read(admin, "docs"));
  EXPECT_TRUE(check_write(admin, "docs"));
  // For a non-admin, the malformed path is reported as InvalidInput rather than as a refusal.
  EXPECT_EQ(check_read(context({"/*x"}), "docs").error(),
            StoreError::invalid_input("path must be absolute (start with /)"));
  // Leading slashes are stripped: "/" gives "" and "//docs/a" gives "docs/a". A backslash makes it
  // fail.
  EXPECT_EQ(acl_relative_path("/").value(), "");
  EXPECT_EQ(acl_relative_path("//docs/a").value(), "docs/a");
  EXPECT_FALSE(acl_relative_path("/a\\b"));
}

TEST(AclDirVisible, DirectoriesOnTheWayToRules) {
  struct Case {
    std::string name;
    std::vector<std::string> allow;
    std::string path;
    bool is_document;
    bool visible;
  };
  // A directory is visible when it lies on the way to a rule or is readable itself. A document
  // must be readable. A "/" rule makes only the root visible.
  const std::vector<Case> cases = {
      {"ancestor", {"/a/b/c"}, "/a", false, true},
      {"parent", {"/a/b/c"}, "/a/b", false, true},
      {"unrelated", {"/a/b/c"}, "/x", false, false},
      {"root", {"/a/b/c"}, "/", false, false},
      {"document beside", {"/a/b/c"}, "/a/b/d", true, false},
      {"below an exact rule", {"/a"}, "/a/b", false, true},
      {"readable document", {"/a/*"}, "/a/d", true, true},
      {"root readable", {"/"}, "/", false, true},
      {"root rule skipped for others", {"/"}, "/a", false, false},
      {"subtree taken by its root", {"/a/*"}, "/a", false, true},
  };
  for (const auto& c : cases) {
    auto visible = acl_dir_visible(context(c.allow), c.path, c.is_document);
    ASSERT_TRUE(visible) << c.name;
    EXPECT_EQ(*visible, c.visible) << c.name;
  }
  // Visibility is not read permission: "/a/b" is visible under an exact "/a" rule, yet reading it
  // is refused.
  EXPECT_FALSE(check_read(context({"/a"}), "/a/b"));
}

TEST(AclMerge, SortedNamesAndRules) {
  // Names are sorted and joined without duplicates ("b", "a", "b" gives "a,b"). Rule lists are
  // unioned and sorted, and one admin context makes the merged result admin.
  AclContext a = context({"/y", "/x"});
  a.name = "b";
  AclContext b = context({"/x"});
  b.name = "a";
  b.deny_write = {"/z"};
  AclContext c = context({});
  c.name = "b";
  c.admin = true;
  auto merged = merge_acl_contexts({a, b, c});
  EXPECT_EQ(merged.name, "a,b");
  EXPECT_EQ(merged.allow_read, (std::vector<std::string>{"/x", "/y"}));
  EXPECT_EQ(merged.deny_write, std::vector<std::string>{"/z"});
  EXPECT_TRUE(merged.admin);

  // Even a single context has its rules sorted and deduplicated, and it keeps its own name.
  auto single = merge_acl_contexts({context({"/b", "/a", "/b"})});
  EXPECT_EQ(single.allow_read, (std::vector<std::string>{"/a", "/b"}));
  EXPECT_EQ(single.name, "reader");
}

TEST(AclJson, AllKeysAlwaysPresent) {
  AclContext empty;
  empty.name = "nobody";
  // Every list key is written even when empty. Lists keep their stored order and duplicates,
  // unlike a merge.
  EXPECT_EQ(platform::json::serialize(acl_json(empty)),
            R"({"acl":"nobody","admin":false,"permissions":{"allow":{"read":[],"write":[]},"deny":{"read":[],"write":[]}}})");
  AclContext some = context({"/b", "/a", "/b"}, {"/c"});
  EXPECT_EQ(platform::json::serialize(acl_json(some)),
            R"({"acl":"reader","admin":false,"permissions":{"allow":{"read":["/b","/a","/b"],"write":[]},"deny":{"read":["/c"],"write":[]}}})");
}

}  // namespace
}  // namespace quillstone
