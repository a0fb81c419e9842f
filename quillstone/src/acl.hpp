// ACL rules and the access checks every path-taking operation performs.
//
// An AclContext is the caller's effective rights for one request, built from one stored
// ACL body or merged from several. Rules are absolute paths: an exact path grants that entry
// only ("/" the root directory only), a path followed by "/*" every entry strictly below it.
// Deny rules win over allow rules and nothing is allowed without a matching allow rule; the
// admin flag passes every check. An absent context (authentication off) is the caller's
// business: callers test for it first and then skip these checks.
//
// Pure functions over immutable values: safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>
#include <tl/expected.hpp>

#include "quillstone/src/acl_body.hpp"
#include "quillstone/src/store_error.hpp"

namespace quillstone {

struct AclContext {
  std::string name;  // merged contexts: the names joined with ","
  std::vector<std::string> allow_read;
  std::vector<std::string> allow_write;
  std::vector<std::string> deny_read;
  std::vector<std::string> deny_write;
  bool admin = false;

  friend bool operator==(const AclContext&, const AclContext&) = default;
};

// The context of one stored ACL: its name with the body's lists and flag, unchanged.
AclContext acl_context_from_body(std::string name, AclBodyJson body);

// Validates one rule (trimmed; exact path, "/" or a subtree "P/*"; "/*" is refused).
tl::expected<void, StoreError> parse_acl_rule(std::string_view rule);

// The form paths are matched in: "" for "/", otherwise the path without its leading
// slashes. The path is validated with parse_resource_path first.
tl::expected<std::string, StoreError> acl_relative_path(std::string_view path);

// Whether a valid rule covers the path given in relative form.
bool acl_rule_matches(std::string_view relative_path, std::string_view rule);

// Deny rules first (any match refuses), then allow rules (a match grants); nothing
// matching refuses. Refusals are Forbidden with `denial_message`.
tl::expected<void, StoreError> check_rule_lists(std::string_view relative_path,
                                                const std::vector<std::string>& deny,
                                                const std::vector<std::string>& allow,
                                                std::string_view denial_message);

// Forbidden "read denied" / "write denied"; InvalidInput for a path that is not a valid
// absolute path (admins pass before the path is looked at).
tl::expected<void, StoreError> check_read(const AclContext& context, std::string_view path);
tl::expected<void, StoreError> check_write(const AclContext& context, std::string_view path);

// Whether an entry may be shown in a listing (or a directory used as a search scope): it is
// readable, or it is a directory on the way to or below an allow-read rule's path.
tl::expected<bool, StoreError> acl_dir_visible(const AclContext& context, std::string_view path,
                                               bool is_document);

// One context for a request that maps to several ACLs: names sorted and joined with ",",
// admin when any is admin, each rule list concatenated, sorted and stripped of duplicates.
// `contexts` must not be empty.
AclContext merge_acl_contexts(std::vector<AclContext> contexts);

// {"acl": name, "admin": flag, "permissions": {"allow": {"read", "write"}, "deny": {...}}}
boost::json::object acl_json(const AclContext& context);

}  // namespace quillstone
