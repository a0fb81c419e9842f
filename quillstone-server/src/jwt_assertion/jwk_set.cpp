/*
 * Turns a JWK set document into a shared, immutable JwkSet. It checks the document shape step by
 * step, with a distinct message for each failure, then converts each entry with
 * VerificationKey::from_jwk. Entries that convert are kept, and the rest are logged as warnings. A
 * set in which no entry converts is refused, so a returned set is never empty.
 */
#include "quillstone-server/src/jwt_assertion/jwk_set.hpp"

#include <string>

#include <boost/json/value.hpp>

#include "platform/json/parse.hpp"
#include "platform/log/logger.hpp"

namespace quillstone_server::jwt {
namespace {

using platform::log::display;
using quillstone::StoreError;

// Names a JSON kind for the "invalid type" messages; both integer kinds read as "integer".
std::string_view kind_of(const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null: return "null";
    case boost::json::kind::bool_: return "boolean";
    case boost::json::kind::int64:
    case boost::json::kind::uint64: return "integer";
    case boost::json::kind::double_: return "floating point";
    case boost::json::kind::string: return "string";
    case boost::json::kind::array: return "sequence";
    case boost::json::kind::object: return "map";
  }
  return "value";
}

}  // namespace

tl::expected<std::shared_ptr<const JwkSet>, StoreError> parse_jwk_set(std::string_view source,
                                                                       std::string_view text) {
  // Every shape error shares the prefix "JWKS JSON " + source + ": ".
  auto fail = [&](std::string reason) {
    return tl::unexpected(StoreError::invalid_input("JWKS JSON " + std::string(source) + ": " + reason));
  };
  auto document = platform::json::parse(text);
  if (!document) return fail(document.error().text());
  if (!document->is_object()) {
    return fail("invalid type: " + std::string(kind_of(*document)) + ", expected struct JwkSet");
  }
  const auto* keys = document->as_object().if_contains("keys");
  if (keys == nullptr) return fail("missing field `keys`");
  if (!keys->is_array()) return fail("invalid type: " + std::string(kind_of(*keys)) + ", expected a sequence");
  const auto& array = keys->as_array();
  // An empty array gets its own message, apart from the "no usable keys" case in which every entry
  // is skipped below.
  if (array.empty()) {
    return tl::unexpected(StoreError::invalid_input("JWKS at " + std::string(source) + " contains no keys"));
  }

  auto set = std::make_shared<JwkSet>();
  for (std::size_t i = 0; i < array.size(); ++i) {
    const auto& jwk = array[i];
    std::string reason;
    if (!jwk.is_object()) {
      reason = "invalid type: " + std::string(kind_of(jwk)) + ", expected a JWK object";
    } else {
      auto key = VerificationKey::from_jwk(jwk.as_object());
      if (key) {
        set->keys.push_back(std::move(*key));
        continue;
      }
      reason = key.error();
    }
    // The warning names the entry by its position in the array, counting skipped entries too.
    QLOG_WARN("quillstone_server::oidc", "JWK skipped", {"path", source}, {"index", i},
              {"err", display(reason)});
  }
  if (set->keys.empty()) {
    return tl::unexpected(StoreError::invalid_input("JWKS at " + std::string(source) + " contains no usable keys"));
  }
  return std::shared_ptr<const JwkSet>(std::move(set));
}

}  // namespace quillstone_server::jwt
