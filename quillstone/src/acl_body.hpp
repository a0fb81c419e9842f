// The stored JSON form of an ACL (AclBodyJson with its two AclSideJson sides) and
// parse_acl_body, which reads a body text strictly and validates its rules unless the
// admin flag is set. The store calls it before it stores a body; authentication calls it
// for every ACL it loads. Pure functions: any thread.
#pragma once

#include "quillstone/src/store_error.hpp"

#include <tl/expected.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace quillstone {

// {"read": [...], "write": [...]}; a missing key is an empty list.
struct AclSideJson {
  std::vector<std::string> read;
  std::vector<std::string> write;
  friend bool operator==(const AclSideJson&, const AclSideJson&) = default;
};

// {"admin": bool, "allow": AclSideJson, "deny": AclSideJson}; all three keys required.
// The array form [admin, allow, deny] is read as well.
struct AclBodyJson {
  bool admin = false;
  AclSideJson allow;
  AclSideJson deny;
  friend bool operator==(const AclBodyJson&, const AclBodyJson&) = default;
};

// Reads the body text; a JSON reader failure is InvalidInput with the reader's own text.
// With admin false, validates every rule (allow read, allow write, deny read, deny write)
// and returns the first failure.
tl::expected<AclBodyJson, StoreError> parse_acl_body(std::string_view body_json);

// The rule check that parse_acl_body applies to one rule text.
tl::expected<void, StoreError> validate_acl_rule(std::string_view rule);

}  // namespace quillstone
