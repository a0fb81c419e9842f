#include "quillstone-server/src/jwt_assertion/jwks_client.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include <fmt/format.h>

namespace quillstone_server::jwt {
namespace {

using quillstone::StoreError;

// curl_global_init is not thread-safe, so call_once runs it exactly once even when several threads
// arrive together.
void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Returning a count other than size * count would make libcurl abort the transfer.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// The host is taken by value because it is lowercased and cut in place; "LocalHost" and
// "localhost." both match.
bool is_loopback_host(std::string host) {
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (host == "localhost" || host == "localhost.") return true;
  // A bracketed host is an IPv6 literal; a zone suffix after '%' is dropped before parsing, so
  // "[::1]" passes and "[::2]" does not.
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
  struct Reason {
    long code;
    std::string_view text;
  };
  // The registered status codes with their standard reason phrases.
  static constexpr Reason kReasons[] = {
      {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {103, "Early Hints"},
      {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non-Authoritative Information"},
      {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"},
      {208, "Already Reported"}, {226, "IM Used"}, {300, "Multiple Choices"}, {301, "Moved Permanently"},
      {302, "Found"}, {303, "See Other"}, {304, "Not Modified"}, {305, "Use Proxy"},
      {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"},
      {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"},
      {406, "Not Acceptable"}, {407, "Proxy Authentication Required"}, {408, "Request Timeout"},
      {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"},
      {413, "Payload Too Large"}, {414, "URI Too Long"}, {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"}, {417, "Expectation Failed"}, {418, "I'm a teapot"},
      {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"}, {424, "Failed Dependency"},
      {426, "Upgrade Required"}, {428, "Precondition Required"}, {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
      {510, "Not Extended"}, {511, "Network Authentication Required"},
  };
  for (const auto& reason : kReasons) {
    if (reason.code == status) return fmt::format("{} {}", status, reason.text);
  }
  return fmt::format("{} <unknown status code>", status);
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
  // The host string was allocated by libcurl and must be released with curl_free.
  curl_free(host);
  if (!loopback) return refused();
  return {};
}

// The probe handle only shows that libcurl can make one. The time-out is raised to at least 1 s.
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
  // A refused URL fails with its InvalidInput error before any connection is tried.
  if (auto allowed = check_jwks_url(url); !allowed) return tl::unexpected(allowed.error());
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return failed("failed to initialise libcurl");
  std::string body;
  char error_text[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  // With redirects off and only two protocols allowed, the transfer cannot end at a URL that
  // check_jwks_url never checked.
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  // Bounds the whole transfer; a 5 s client gives 5000 ms.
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
  // A 404 fails as "JWKS fetch <url>: HTTP 404 Not Found".
  if (status < 200 || status > 299) return failed("HTTP " + status_with_reason(status));
  return body;
}

}  // namespace quillstone_server::jwt
