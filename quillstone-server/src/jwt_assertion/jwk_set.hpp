// JwkSet: the keys that JWT assertions are checked against, read from a JWK set document
// ({"keys": [...]}, RFC 7517 section 5).
//
// Every usable key of the document is kept in document order. A key that cannot be turned
// into a verification key (unknown type or curve, bad base64url, a point off its curve) is
// skipped with a WARN event naming its position and reason, so one bad key never stops
// the others from verifying. A JwkSet is immutable once built and shared read-only between
// threads through shared_ptr.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "quillstone-server/src/jwt_assertion/verification_key.hpp"
#include "quillstone/src/store_error.hpp"

namespace quillstone_server::jwt {

struct JwkSet {
  std::vector<VerificationKey> keys;  // never empty
};

// Reads a JWK set document. `source` names the document in messages: InvalidInput
// "JWKS JSON " + source + ": " + reason for text that is not a JWK set, "JWKS at " + source
// + " contains no keys" for an empty `keys` array, and "JWKS at " + source + " contains no
// usable keys" when every key was skipped.
tl::expected<std::shared_ptr<const JwkSet>, quillstone::StoreError> parse_jwk_set(std::string_view source,
                                                                                   std::string_view text);

}  // namespace quillstone_server::jwt
