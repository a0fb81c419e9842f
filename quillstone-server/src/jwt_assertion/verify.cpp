/*
 * Checks a compact JWT against a set of keys and turns a group claim into ACL names. The token is
 * split at its last two dots and the header decoded for `alg` and `kid`. The keys are then ordered
 * so that those with a matching kid come first. try_key verifies one key's signature and then the
 * `exp`/`nbf` times, and the first key that passes supplies the claims. Errors found before the
 * key loop are returned with their reason; each key's failure reason goes only to the debug log.
 */
#include "quillstone-server/src/jwt_assertion/verify.hpp"

#include <chrono>

#include <boost/json/value.hpp>

#include "platform/json/parse.hpp"
#include "platform/log/logger.hpp"
#include "platform/text/trim.hpp"
#include "quillstone-server/src/jwt_assertion/assertion_verifier.hpp"
#include "quillstone-server/src/jwt_assertion/base64url.hpp"

namespace quillstone_server::jwt {
namespace {

using platform::log::display;
using quillstone::StoreError;

struct TokenParts {
  std::string_view header_b64;
  std::string_view payload_b64;
  std::string_view signing_input;  // header "." payload
  std::string_view signature_b64;
};

struct Header {
  JwtAlgorithm alg;
  std::optional<std::string> kid;
};

tl::unexpected<StoreError> header_error(std::string_view reason) {
  return tl::unexpected(StoreError::unauthorized("jwt header: " + std::string(reason)));
}

// Splits from the right: the last dot ends the signed message, and the dot before it separates
// header from payload. E.g. "h.p.s" gives header "h", payload "p", signing input "h.p" and
// signature "s", while "h.s" has no second dot and is refused. Extra dots stay in the header part,
// and empty parts pass through to decoding.
tl::expected<TokenParts, StoreError> split_token(std::string_view token) {
  const auto last = token.rfind('.');
  if (last == std::string_view::npos) return header_error("token is not three dot-separated parts");
  const std::string_view message = token.substr(0, last);
  const auto middle = message.rfind('.');
  if (middle == std::string_view::npos) return header_error("token is not three dot-separated parts");
  return TokenParts{message.substr(0, middle), message.substr(middle + 1), message, token.substr(last + 1)};
}

tl::expected<Header, StoreError> decode_header(std::string_view header_b64) {
  auto bytes = base64url_decode(header_b64);
  if (!bytes) return header_error("header is not valid base64url");
  auto value = platform::json::parse(*bytes);
  if (!value) return header_error(value.error().text());
  if (!value->is_object()) return header_error("header is not a JSON object");
  const auto& object = value->as_object();
  const auto* alg = object.if_contains("alg");
  if (alg == nullptr) return header_error("missing field `alg`");
  if (!alg->is_string()) return header_error("field `alg` must be a string");
  auto parsed = parse_jwt_algorithm(std::string_view(alg->as_string()));
  if (!parsed) return header_error("unsupported algorithm `" + std::string(alg->as_string()) + "`");
  Header header{*parsed, std::nullopt};
  // A `kid` that is absent or not a string is ignored, leaving kid empty so that every key is
  // tried in set order.
  if (const auto* kid = object.if_contains("kid"); kid != nullptr && kid->is_string()) {
    header.kid = std::string(kid->as_string());
  }
  return header;
}

// Accepts only integer JSON numbers. A uint64 above INT64_MAX is clamped to INT64_MAX, and a
// double such as 1.7e9 yields none, so an `exp` written as a float is refused.
std::optional<std::int64_t> whole_seconds(const boost::json::value& v) {
  if (v.is_int64()) return v.as_int64();
  if (v.is_uint64()) {
    const auto u = v.as_uint64();
    return u > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(u);
  }
  return std::nullopt;
}

// One key's trial: signature, then the claims and their times.
tl::expected<boost::json::object, std::string> try_key(const VerificationKey& key, const Header& header,
                                                       const TokenParts& parts, std::int64_t now) {
  // The signature is checked before the payload is even decoded, so the claims of an unverified
  // token are never parsed.
  auto signature = base64url_decode(parts.signature_b64);
  if (!signature) return tl::unexpected(std::string("signature is not valid base64url"));
  if (auto ok = key.verify(header.alg, parts.signing_input, *signature); !ok) return tl::unexpected(ok.error());
  auto payload = base64url_decode(parts.payload_b64);
  if (!payload) return tl::unexpected(std::string("payload is not valid base64url"));
  auto claims = platform::json::parse(*payload);
  if (!claims) return tl::unexpected("payload: " + claims.error().text());
  if (!claims->is_object()) return tl::unexpected(std::string("payload is not a JSON object"));
  auto& object = claims->as_object();
  const auto* exp = object.if_contains("exp");
  if (exp == nullptr) return tl::unexpected(std::string("missing required claim `exp`"));
  auto exp_seconds = whole_seconds(*exp);
  if (!exp_seconds) return tl::unexpected(std::string("claim `exp` is not a whole number of seconds"));
  // Leeway worked through with now = 1000: exp 940 still passes and exp 939 is ExpiredSignature;
  // likewise nbf 1060 passes and nbf 1061 is ImmatureSignature.
  if (*exp_seconds < now - kLeewaySeconds) return tl::unexpected(std::string("ExpiredSignature"));
  if (const auto* nbf = object.if_contains("nbf")) {
    auto nbf_seconds = whole_seconds(*nbf);
    if (!nbf_seconds) return tl::unexpected(std::string("claim `nbf` is not a whole number of seconds"));
    if (*nbf_seconds > now + kLeewaySeconds) return tl::unexpected(std::string("ImmatureSignature"));
  }
  return std::move(object);
}

}  // namespace

tl::expected<boost::json::object, StoreError> verify_jwt_with_keys(const JwkSet& keys, std::string_view token,
                                                                   std::int64_t now) {
  auto parts = split_token(token);
  if (!parts) return tl::unexpected(parts.error());
  auto header = decode_header(parts->header_b64);
  if (!header) return tl::unexpected(header.error());

  // With a header kid, matching keys go first and the rest follow, so a wrong kid still lets every
  // key be tried. A key without a kid never equals a header kid.
  std::vector<const VerificationKey*> candidates;
  candidates.reserve(keys.keys.size());
  if (header->kid) {
    for (const auto& key : keys.keys) {
      if (key.kid() == header->kid) candidates.push_back(&key);
    }
    for (const auto& key : keys.keys) {
      if (key.kid() != header->kid) candidates.push_back(&key);
    }
  } else {
    for (const auto& key : keys.keys) candidates.push_back(&key);
  }
  // The first key whose trial succeeds wins; with an empty key set the loop does nothing and the
  // generic error below is returned.
  for (const auto* key : candidates) {
    auto claims = try_key(*key, *header, *parts, now);
    if (claims) return std::move(*claims);
    QLOG_DEBUG("quillstone_server::oidc", "JWK trial decode failed", {"err", display(claims.error())});
  }
  return tl::unexpected(StoreError::unauthorized("JWT verification failed for all configured keys"));
}

tl::expected<boost::json::object, StoreError> verify_jwt_assertion(const AssertionVerifier& verifier,
                                                                   std::string_view token) {
  // The key set is fetched once and used for the whole check; `now` is whole seconds since the
  // epoch, truncated.
  const auto keys = verifier.key_set();
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  return verify_jwt_with_keys(*keys, token, now);
}

tl::expected<std::vector<std::string>, StoreError> jwt_groups_to_acl_names(const boost::json::object& claims,
                                                                           std::string_view claim_name,
                                                                           std::optional<std::string_view> prefix) {
  // An empty claim name is a configuration error, so the message names the config key.
  if (claim_name.empty()) return tl::unexpected(StoreError::unauthorized("[oidc].groups_field must not be empty"));
  const std::string name(claim_name);
  const auto* claim = claims.if_contains(claim_name);
  if (claim == nullptr) {
    return tl::unexpected(StoreError::unauthorized("missing JWT claim `" + name + "` for ACL mapping"));
  }
  std::vector<std::string> collected;
  // String form: split on commas and trim each piece; e.g. " admin, ops ,,dev" gives admin, ops
  // and dev.
  if (claim->is_string()) {
    std::string_view text = claim->as_string();
    std::size_t start = 0;
    for (;;) {
      const auto comma = text.find(',', start);
      const auto piece = platform::text::trim(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
      if (!piece.empty()) collected.emplace_back(piece);
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  } else if (claim->is_array()) {
    // Array form: elements are taken as they are and trimmed below; a single non-string element
    // rejects the whole claim.
    for (const auto& element : claim->as_array()) {
      if (!element.is_string()) {
        return tl::unexpected(StoreError::unauthorized(
            "JWT `" + name + "` entries must be strings (got non-string array element)"));
      }
      collected.emplace_back(element.as_string());
    }
  } else {
    return tl::unexpected(StoreError::unauthorized(
        "JWT `" + name + "` must be a JSON array of strings or a comma-separated string"));
  }

  std::vector<std::string> names;
  // Prefix filter example with prefix "qs-": "qs- admin" gives "admin", "other" is skipped, and
  // "qs-" alone leaves nothing and is dropped. The prefix match is case-sensitive.
  for (const auto& group : collected) {
    const auto trimmed = platform::text::trim(group);
    if (trimmed.empty()) continue;
    if (!prefix) {
      names.emplace_back(trimmed);
      continue;
    }
    if (!trimmed.starts_with(*prefix)) continue;
    const auto rest = platform::text::trim(trimmed.substr(prefix->size()));
    if (!rest.empty()) names.emplace_back(rest);
  }
  return names;
}

}  // namespace quillstone_server::jwt
