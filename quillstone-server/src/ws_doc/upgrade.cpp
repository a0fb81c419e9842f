/*
 * Decides whether a GET request may become a document WebSocket session and hands the connection
 * to ws_session. ws_upgrade calls upgrade_refusal first, which runs its checks in a fixed order
 * (method, Connection, Upgrade, key, version) and returns the first failure as plain text. It then
 * calls origin_refusal, which compares the Origin authority with Host. When state.authenticate is
 * set it resolves the caller's identity and answers 401 on failure. Otherwise it returns a 101
 * response whose upgrade callback starts the session with the database handle, the identity (empty
 * when authentication is off) and the shutdown token.
 */
#include "quillstone-server/src/auth/auth.hpp"
#include "quillstone-server/src/web/upgrade.hpp"
#include "quillstone-server/src/ws_doc/ws_doc.hpp"

namespace quillstone_server::ws_doc {
namespace {

using web::HttpRequest;
using web::HttpResponse;
using web::lower_ascii;
using web::trim_ows;

// Splits on commas, trims and lower-cases each item, then compares it to `token`, which must
// itself be lower-case. For "keep-alive, Upgrade" the items are "keep-alive" and "upgrade". The
// `<=` lets the empty item after a trailing comma be checked too; the loop ends when start passes
// the end.
bool has_token(std::string_view list, std::string_view token) {
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    if (lower_ascii(trim_ows(list.substr(start, comma - start))) == token) return true;
    start = comma + 1;
  }
  return false;
}

// "host:port" of an authority with the scheme's default port left out, lower-cased.
std::string normalized_authority(std::string_view authority, std::string_view scheme) {
  std::string a = lower_ascii(trim_ows(authority));
  const std::string default_port = scheme == "https" || scheme == "wss" ? ":443" : ":80";
  // The length test keeps a bare ":80" from being cut to nothing. "example.com:80" becomes
  // "example.com" for http, but keeps its ":80" for https, whose default is ":443".
  if (a.size() > default_port.size() && a.compare(a.size() - default_port.size(), default_port.size(), default_port) == 0) {
    a.resize(a.size() - default_port.size());
  }
  return a;
}

}  // namespace

std::optional<HttpResponse> upgrade_refusal(const HttpRequest& request) {
  if (request.method != "GET") return HttpResponse::text(405, "Request method must be `GET`");
  const auto connection = request.headers.get("Connection");
  if (!connection || !has_token(*connection, "upgrade")) {
    return HttpResponse::text(400, "Connection header did not include 'upgrade'");
  }
  const auto upgrade = request.headers.get("Upgrade");
  if (!upgrade || lower_ascii(trim_ows(*upgrade)) != "websocket") {
    return HttpResponse::text(400, "`Upgrade` header did not include 'websocket'");
  }
  if (!request.headers.contains("Sec-WebSocket-Key")) {
    return HttpResponse::text(400, "`Sec-WebSocket-Key` header missing");
  }
  const auto version = request.headers.get("Sec-WebSocket-Version");
  if (!version || trim_ows(*version) != "13") {
    return HttpResponse::text(400, "`Sec-WebSocket-Version` header did not include '13'");
  }
  return std::nullopt;
}

std::optional<HttpResponse> origin_refusal(const HttpRequest& request) {
  const auto origin = request.headers.get("Origin");
  if (!origin) return std::nullopt;
  const auto refusal = HttpResponse::text(403, "WebSocket origin does not match host");
  const std::string_view o = trim_ows(*origin);
  const std::size_t sep = o.find("://");
  const auto host = request.headers.get("Host");
  // An Origin without "://", such as "null", is refused, as is any request without a Host.
  if (sep == std::string_view::npos || !host) return refusal;
  const std::string scheme = lower_ascii(o.substr(0, sep));
  std::string_view authority = o.substr(sep + 3);
  // Anything from the first '/' after the authority is dropped before comparing.
  authority = authority.substr(0, authority.find('/'));
  if (normalized_authority(authority, scheme) != normalized_authority(*host, scheme)) return refusal;
  return std::nullopt;
}

boost::asio::awaitable<HttpResponse> ws_upgrade(const AppState& state, HttpRequest& request) {
  if (auto refused = upgrade_refusal(request)) co_return std::move(*refused);
  if (auto refused = origin_refusal(request)) co_return std::move(*refused);
  std::optional<quillstone::AclContext> identity;
  if (state.authenticate) {
    auto resolved = co_await auth::resolve_identity(state.jwt.get(), *state.db, request.headers, true);
    if (!resolved) co_return HttpResponse::text(401, resolved.error().to_string());
    identity = std::move(*resolved);
  }
  HttpResponse response = HttpResponse::empty(101);
  // The callback captures by value so it can run after this handler returns. It is mutable so the
  // captures can be moved into ws_session.
  response.upgrade = [db = state.db, identity = std::move(identity),
                      shutdown = state.shutdown](std::unique_ptr<web::UpgradedConnection> connection) mutable {
    return ws_session(std::move(connection), std::move(db), std::move(identity), std::move(shutdown));
  };
  co_return response;
}

}  // namespace quillstone_server::ws_doc
