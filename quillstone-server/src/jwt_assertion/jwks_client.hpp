// JwksClient: the HTTP client that fetches JWK set documents, on libcurl.
//
// Only "https://" URLs are fetched, and "http://" ones whose host is a loopback address
// (127.0.0.0/8, ::1, localhost): a key set decides who may sign in, so it must not travel
// unprotected over a network. Redirects are not followed (a redirect could leave https).
// Proxies and trusted roots follow libcurl's defaults.
//
// `fetch` blocks for up to the request time-out: call it on the blocking pool, never on an
// I/O thread. The client is immutable; fetches from several threads at once are safe (each
// uses its own handle).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "quillstone/src/store_error.hpp"

namespace quillstone_server::jwt {

class JwksClient {
 public:
  // Fails with InvalidInput "HTTP client: " + reason when libcurl cannot be set up.
  static tl::expected<JwksClient, quillstone::StoreError> create(std::chrono::seconds timeout);

  // The body of a 2xx answer to GET `url`. Io "JWKS fetch " + url + ": " + reason for a
  // failed request, ": HTTP 404 Not Found" style for another status.
  tl::expected<std::string, quillstone::StoreError> fetch(const std::string& url) const;

  std::chrono::seconds timeout() const { return timeout_; }

 private:
  explicit JwksClient(std::chrono::seconds timeout) : timeout_(timeout) {}
  std::chrono::seconds timeout_;
};

// Whether `url` may be fetched: "https://", or "http://" with a loopback host. The error
// is InvalidInput naming the URL.
tl::expected<void, quillstone::StoreError> check_jwks_url(std::string_view url);

// "404 Not Found"; codes without a standard reason phrase get "<unknown status code>".
std::string status_with_reason(long status);

}  // namespace quillstone_server::jwt
