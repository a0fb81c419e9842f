#include "quillstone-server/src/jwt_assertion/jwks_client.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include <boost/beast/http/status.hpp>
#include <fmt/format.h>

namespace quillstone_server::jwt {
namespace {

using quillstone::StoreError;

void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

bool is_loopback_host(std::string host) {
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (host == "localhost" || host == "localhost.") return true;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    const auto zone = host.find('%');
    if (zone != std::string::npos) host.resize(zone);
    in6_addr v6{};
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
  }
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) != 1) return false;
  return (ntohl(v4.s_addr) >> 24) == 127;
}

}  // namespace

std::string status_with_reason(long status) {
  const auto reason = boost::beast::http::obsolete_reason(boost::beast::http::int_to_status(static_cast<unsigned>(status)));
  if (reason == "<unknown-status>") return fmt::format("{} <unknown status code>", status);
  return fmt::format("{} {}", status, std::string_view(reason.data(), reason.size()));
}

tl::expected<void, StoreError> check_jwks_url(std::string_view url) {
  if (url.starts_with("https://")) return {};
  auto refused = [&] {
    return tl::unexpected(StoreError::invalid_input(
        "JWKS URL " + std::string(url) + " must use https:// (http:// is accepted only for loopback hosts)"));
  };
  if (!url.starts_with("http://")) return refused();
  global_init_once();
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  if (!handle) return refused();
  const std::string text(url);
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return refused();
  char* host = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr) return refused();
  const bool loopback = is_loopback_host(host);
  curl_free(host);
  if (!loopback) return refused();
  return {};
}

tl::expected<JwksClient, StoreError> JwksClient::create(std::chrono::seconds timeout) {
  global_init_once();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> probe(curl_easy_init(), &curl_easy_cleanup);
  if (!probe) return tl::unexpected(StoreError::invalid_input("HTTP client: failed to initialise libcurl"));
  return JwksClient(std::max(timeout, std::chrono::seconds(1)));
}

tl::expected<std::string, StoreError> JwksClient::fetch(const std::string& url) const {
  auto failed = [&](std::string reason) {
    return tl::unexpected(StoreError::io("JWKS fetch " + url + ": " + reason));
  };
  if (auto allowed = check_jwks_url(url); !allowed) return tl::unexpected(allowed.error());
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return failed("failed to initialise libcurl");
  std::string body;
  char error_text[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count() * 1000));
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &append_body);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error_text);
  const CURLcode rc = curl_easy_perform(curl.get());
  if (rc != CURLE_OK) {
    std::string reason = curl_easy_strerror(rc);
    if (error_text[0] != '\0') reason += std::string(" (") + error_text + ")";
    return failed(reason);
  }
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) return failed("HTTP " + status_with_reason(status));
  return body;
}

}  // namespace quillstone_server::jwt
