// One JWK (RFC 7517) turned into a key that checks JWS signatures (RFC 7515/7518, RFC 8037),
// and the signature algorithms that tokens may name. Built on OpenSSL 3 EVP.
//
// A VerificationKey is immutable after construction and safe to use from any number of
// threads at once (OpenSSL public keys may be shared read-only; every check makes its own
// context).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/fwd.hpp>
#include <tl/expected.hpp>

struct evp_pkey_st;

namespace quillstone_server::jwt {

enum class JwtAlgorithm { HS256, HS384, HS512, ES256, ES384, RS256, RS384, RS512, PS256, PS384, PS512, EdDSA };

// The algorithm with this exact name, or none for an unknown name (including "none").
std::optional<JwtAlgorithm> parse_jwt_algorithm(std::string_view name);
std::string_view jwt_algorithm_name(JwtAlgorithm alg);

class VerificationKey {
 public:
  enum class Family { Hmac, Rsa, Ec, Okp };

  // Reads the members of one JWK: "kty" RSA ("n", "e"), EC ("crv" P-256 or P-384, "x", "y"),
  // OKP ("crv" Ed25519, "x") or oct ("k"), plus the optional "kid". The error text says which
  // member is missing or unusable.
  static tl::expected<VerificationKey, std::string> from_jwk(const boost::json::object& jwk);

  // Checks `signature` (raw bytes, already base64url-decoded) over `signing_input` (the
  // token's header and payload parts joined by "."). The algorithm must fit the key's type;
  // the error text names the reason a check failed.
  tl::expected<void, std::string> verify(JwtAlgorithm alg, std::string_view signing_input,
                                         std::string_view signature) const;

  const std::optional<std::string>& kid() const { return kid_; }
  Family family() const { return family_; }

 private:
  VerificationKey() = default;

  Family family_ = Family::Hmac;
  std::shared_ptr<evp_pkey_st> pkey_;  // every family but Hmac
  std::string secret_;                 // Hmac
  std::string curve_;                  // Ec: "P-256" or "P-384"
  std::optional<std::string> kid_;
};

}  // namespace quillstone_server::jwt
