// The HTTP request and response as handlers see them: plain values without any framework
// type, so that route handlers compile without the HTTP library's headers.
//
// A handler receives the request by reference for the duration of its call and returns a
// response by value. HeaderMap keeps headers in arrival order and compares names without
// regard to ASCII case. Values of these types are not shared between threads.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

namespace quillstone_server::web {

class HeaderMap {
 public:
  void add(std::string name, std::string value) { entries_.emplace_back(std::move(name), std::move(value)); }
  // Replaces every header of that name with one.
  void set(std::string name, std::string value);
  // The first value of the header of that name.
  std::optional<std::string_view> get(std::string_view name) const;
  bool contains(std::string_view name) const { return get(name).has_value(); }
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

// ASCII case-insensitive comparison of header names.
bool header_name_equals(std::string_view a, std::string_view b);
// A header value without the spaces and tabs around it.
std::string_view trim_ows(std::string_view s);
// The text with A to Z turned into a to z.
std::string lower_ascii(std::string_view s);

struct HttpRequest {
  std::string method;  // "GET", "POST", ... as sent (HEAD arrives as "HEAD")
  std::string target;  // the request target as sent: path and query, percent-encoded
  std::string path;    // the path part of the target, still percent-encoded
  std::string query;   // the text after "?", empty when there is none
  HeaderMap headers;
  std::string body;    // the whole body, at most the body limit
  // For routes with a "{*rest}" tail: the tail after the route's prefix, percent-decoded
  // and valid UTF-8. Empty for exact routes.
  std::string rest;
};

// Handed the connection when a handler asks to take it over (WebSocket upgrades); defined
// with the HTTP library's types in web/upgrade.hpp.
struct UpgradedConnection;
using UpgradeHandler = std::function<boost::asio::awaitable<void>(std::unique_ptr<UpgradedConnection>)>;

struct HttpResponse {
  unsigned status = 200;
  HeaderMap headers;
  std::string body;
  // When set, no response is written: the connection (with the request that asked for the
  // upgrade) is moved into this handler, which owns it from then on.
  UpgradeHandler upgrade;

  static HttpResponse json(unsigned status, std::string body);
  static HttpResponse text(unsigned status, std::string body);  // text/plain; charset=utf-8
  static HttpResponse empty(unsigned status);
};

inline constexpr std::string_view kJsonContentType = "application/json";
inline constexpr std::string_view kTextContentType = "text/plain; charset=utf-8";

}  // namespace quillstone_server::web
