/*
 * Maps a method and path to a handler. Routes are kept in registration order, each with its list
 * of methods. An exact pattern must equal the whole path, while a pattern ending in "{*rest}"
 * matches any longer path with its prefix; the tail is percent-decoded and must be valid UTF-8.
 * Fallback handlers answer only when no route matches the path. HEAD is served by the GET handler
 * when no HEAD is registered.
 */
#include "quillstone-server/src/web/router.hpp"

#include "platform/text/utf8.hpp"

namespace quillstone_server::web {
namespace {

constexpr std::string_view kTailMarker = "{*rest}";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two more characters. Truncated or non-hex escapes such as "%4G", or a final
    // "%", are copied literally.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // "%2F" yields a real '/', and "%00" a NUL byte; the decoded bytes are not restricted
        // here.
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string Router::bad_tail_message() { return "Invalid URL: Invalid UTF-8 in `rest`"; }

// The lookup is linear and compares the exact, case-sensitive method string.
Router::MethodHandler* Router::find_method(std::vector<MethodHandler>& methods, std::string_view method) {
  for (auto& m : methods) {
    if (m.method == method) return &m;
  }
  return nullptr;
}

Router& Router::route(std::string_view pattern, std::string_view method, Handler handler) {
  Route* route = nullptr;
  // Registering an existing pattern again adds methods to that route instead of creating a second
  // one.
  for (auto& r : routes_) {
    if (r.pattern == pattern) route = &r;
  }
  if (route == nullptr) {
    Route r;
    r.pattern = std::string(pattern);
    // The prefix is the pattern without the marker: "/api/doc/{*rest}" gives "/api/doc/".
    if (pattern.ends_with(kTailMarker)) {
      r.tail = true;
      r.prefix = std::string(pattern.substr(0, pattern.size() - kTailMarker.size()));
    }
    routes_.push_back(std::move(r));
    route = &routes_.back();
  }
  // Registering the same method twice replaces the earlier handler.
  if (auto* existing = find_method(route->methods, method)) {
    existing->handler = std::move(handler);
  } else {
    route->methods.push_back({std::string(method), std::move(handler)});
  }
  return *this;
}

Router& Router::fallback(std::string_view method, Handler handler) {
  if (auto* existing = find_method(fallback_, method)) {
    existing->handler = std::move(handler);
  } else {
    fallback_.push_back({std::string(method), std::move(handler)});
  }
  return *this;
}

RouteMatch Router::dispatch(const std::vector<MethodHandler>& methods, std::string_view method) {
  RouteMatch match;
  const MethodHandler* get = nullptr;
  for (const auto& m : methods) {
    if (m.method == method) {
      match.outcome = RouteMatch::Outcome::Found;
      match.handler = &m.handler;
      return match;
    }
    // The GET handler is remembered in the same pass, so HEAD falls back to it only when no
    // explicit HEAD exists.
    if (m.method == "GET") get = &m;
  }
  if (method == "HEAD" && get != nullptr) {
    match.outcome = RouteMatch::Outcome::Found;
    match.handler = &get->handler;
    return match;
  }
  match.outcome = RouteMatch::Outcome::MethodNotAllowed;
  // Allow lists methods in registration order, with HEAD added after GET: GET and POST give
  // "GET,HEAD,POST".
  for (const auto& m : methods) {
    if (!match.allow.empty()) match.allow += ",";
    match.allow += m.method;
    if (m.method == "GET") match.allow += ",HEAD";
  }
  return match;
}

RouteMatch Router::match(std::string_view method, std::string_view path) const {
  // The first route in registration order that matches wins.
  for (const auto& route : routes_) {
    if (!route.tail) {
      if (path == route.pattern) return dispatch(route.methods, method);
      continue;
    }
    // The path must be strictly longer than the prefix, so "/api/doc/" alone does not match the
    // tail route.
    if (path.size() > route.prefix.size() && path.starts_with(route.prefix)) {
      RouteMatch match = dispatch(route.methods, method);
      // The method is checked before decoding, so a wrong method gives MethodNotAllowed even when
      // the tail is bad.
      if (match.outcome != RouteMatch::Outcome::Found) return match;
      match.rest = percent_decode(path.substr(route.prefix.size()));
      // BadTail carries neither handler nor rest; bad_tail_message supplies its text.
      if (!platform::text::is_valid_utf8(match.rest)) {
        RouteMatch bad;
        bad.outcome = RouteMatch::Outcome::BadTail;
        return bad;
      }
      return match;
    }
  }
  // With no fallback handlers, an unmatched path yields a default RouteMatch.
  if (fallback_.empty()) return RouteMatch{};
  return dispatch(fallback_, method);
}

}  // namespace quillstone_server::web
