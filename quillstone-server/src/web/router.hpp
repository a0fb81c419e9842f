// The router: a table of routes, each a path with the handlers of its methods, and a
// fallback for paths that no route matches.
//
//   Router router;
//   router.route("/api/test", "GET", api_test);
//   router.route("/api/doc/{*rest}", "PUT", api_doc_put);   // request.rest holds the tail
//   router.fallback("GET", serve_ui);
//
// Paths match exactly, byte for byte on the percent-encoded path, except a pattern ending
// in "{*rest}", which matches every path that continues its prefix with at least one more
// character; the tail is percent-decoded into HttpRequest::rest and must be UTF-8. A route
// registered for GET also answers HEAD. A path whose route has no handler for the method
// gets 405 with the route's methods in `Allow` in registration order ("GET,HEAD,POST").
//
// Built once before serving, then only read: `match` is safe from any number of threads.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "quillstone-server/src/web/http_message.hpp"

namespace quillstone_server::web {

using Handler = std::function<boost::asio::awaitable<HttpResponse>(HttpRequest&)>;

struct RouteMatch {
  enum class Outcome {
    Found,             // `handler` serves the request
    MethodNotAllowed,  // 405 with `allow`
    BadTail,           // 400: the "{*rest}" tail does not decode to UTF-8
    NoRoute,           // no route and no fallback
  };
  Outcome outcome = Outcome::NoRoute;
  const Handler* handler = nullptr;
  std::string allow;
  std::string rest;
};

class Router {
 public:
  // Adds a method to the route of `pattern` (created on first use, in registration order).
  Router& route(std::string_view pattern, std::string_view method, Handler handler);
  // Adds a method to the fallback.
  Router& fallback(std::string_view method, Handler handler);

  RouteMatch match(std::string_view method, std::string_view path) const;

  // "Invalid URL: Invalid UTF-8 in `rest`": the 400 reply text for a bad tail.
  static std::string bad_tail_message();

 private:
  struct MethodHandler {
    std::string method;
    Handler handler;
  };
  struct Route {
    std::string pattern;
    std::string prefix;  // for tail routes: the pattern without "{*rest}"
    bool tail = false;
    std::vector<MethodHandler> methods;
  };

  static RouteMatch dispatch(const std::vector<MethodHandler>& methods, std::string_view method);
  static MethodHandler* find_method(std::vector<MethodHandler>& methods, std::string_view method);

  std::vector<Route> routes_;
  std::vector<MethodHandler> fallback_;
};

// Percent-decodes a path piece; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace quillstone_server::web
