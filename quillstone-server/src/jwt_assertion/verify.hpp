// Verification of a JWT assertion (compact JWS) against the verifier's key set, and the
// mapping of its group claim to ACL names.
//
// The algorithm accepted is the one the token's header names, alone; it must fit the key's
// type. Keys whose `kid` equals the header's are tried first, then the others, each group
// in key-set order. `exp` is required and `nbf` checked when present, both with 60 seconds
// of leeway; `aud`, `iss` and `sub` are not checked. Why a key failed reaches only the
// DEBUG log ("JWK trial decode failed"), never the caller.
//
// Thread-safe: works on a snapshot of the key set and holds no lock while checking.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>
#include <tl/expected.hpp>

#include "quillstone-server/src/jwt_assertion/jwk_set.hpp"
#include "quillstone/src/store_error.hpp"

namespace quillstone_server::jwt {

class AssertionVerifier;

inline constexpr std::int64_t kLeewaySeconds = 60;

// The token's claims, or Unauthorized: "jwt header: " + reason for a token that is not three
// parts or whose header does not decode to a supported algorithm; "JWT verification failed
// for all configured keys" when no key verifies it.
tl::expected<boost::json::object, quillstone::StoreError> verify_jwt_assertion(const AssertionVerifier& verifier,
                                                                               std::string_view token);

// The same against an explicit key set and clock (seconds since the Unix epoch).
tl::expected<boost::json::object, quillstone::StoreError> verify_jwt_with_keys(const JwkSet& keys,
                                                                               std::string_view token,
                                                                               std::int64_t now);

// The ACL names the claim `claim_name` holds: a comma-separated string or an array of
// strings, each trimmed, empty ones dropped; with a prefix only names starting with it, the
// prefix cut off (and the rest trimmed again). Order and duplicates are kept.
tl::expected<std::vector<std::string>, quillstone::StoreError> jwt_groups_to_acl_names(
    const boost::json::object& claims, std::string_view claim_name, std::optional<std::string_view> prefix);

}  // namespace quillstone_server::jwt
