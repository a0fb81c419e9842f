// AssertionVerifier: the shared state of JWT assertion checking, built at start-up when the
// configuration has an [oidc] section: the settings, the HTTP client for key-set fetches,
// the parsed assertion header name and the current key set.
//
// The key set is replaced by the background refresh task while the server runs. Readers
// take a snapshot (`key_set()`, a shared_ptr copy under a short lock) and verify against it
// without holding any lock, so verifications run in parallel and a swap never waits for
// them. Every member is thread-safe.
//
//   auto verifier = co_await build_assertion_verifier(config.oidc.value());
//   if (!verifier) co_return tl::unexpected(verifier.error());   // start-up fails
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <tl/expected.hpp>

#include "quillstone-server/src/config/config.hpp"
#include "quillstone-server/src/jwt_assertion/jwk_set.hpp"
#include "quillstone-server/src/jwt_assertion/jwks_client.hpp"
#include "quillstone/src/store_error.hpp"

namespace quillstone_server::jwt {

class AssertionVerifier {
 public:
  AssertionVerifier(config::OidcSection settings, JwksClient client, std::string header_name,
                    std::shared_ptr<const JwkSet> keys);

  const config::OidcSection& oidc_settings() const { return settings_; }
  const JwksClient& http_client() const { return client_; }
  // The assertion header's name, trimmed (matched without regard to case).
  const std::string& header_name() const { return header_name_; }

  std::shared_ptr<const JwkSet> key_set() const;
  void replace_key_set(std::shared_ptr<const JwkSet> keys);

 private:
  config::OidcSection settings_;
  JwksClient client_;
  std::string header_name_;
  mutable std::mutex mutex_;  // guards keys_ (the pointer, not the set)
  std::shared_ptr<const JwkSet> keys_;
};

// Checks the settings, builds the client, loads the key set and starts the refresh task
// (detached, on the caller's execution context). Errors, in the order checked: a blank
// `key`, a `header` that is no HTTP header name, the client, the first load.
boost::asio::awaitable<tl::expected<std::shared_ptr<AssertionVerifier>, quillstone::StoreError>>
build_assertion_verifier(config::OidcSection settings);

// Loads a key set from `source`: a URL when it starts with "http://" or "https://" (fetched
// on the blocking pool), otherwise a file read on the blocking pool ("JWKS read " + source
// + ": " + reason when it cannot be read).
boost::asio::awaitable<tl::expected<std::shared_ptr<const JwkSet>, quillstone::StoreError>> load_jwk_set(
    const JwksClient& client, std::string source);

// The refresh task: reloads the set every max(refresh, 1) s, the first time at once; after
// a failure retries every max(retry, 1) s until a load succeeds. A failed load keeps the
// old set. Runs until its execution context stops.
boost::asio::awaitable<void> refresh_jwk_set(std::shared_ptr<AssertionVerifier> verifier);

// Whether `name` is a valid HTTP header name (one or more token characters).
bool is_header_name(std::string_view name);

}  // namespace quillstone_server::jwt
