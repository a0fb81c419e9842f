// The streamable HTTP transport of the MCP listener, apart from the socket work
// (listener.cpp does that): what a request to `/mcp` (or a path below it) gets.
//
//   POST    one JSON-RPC message; a request is answered on an event stream carrying its
//           response, a notification or a client's response with 202. An initialize
//           request without `Mcp-Session-Id` opens a session and names it in that header.
//   GET     the session's standalone event stream (retry interval, then keep-alives).
//   DELETE  ends the session (204).
//   others  405 "Method Not Allowed" with `Allow: GET, POST, DELETE`.
//
// Refusals are plain texts under the status whose reason phrase opens them (400, 403,
// 404, 405, 406, 415, 503). A request whose `Origin` is present and names another host
// than `Host` is refused with 403, so that a web page cannot reach a local listener by
// DNS rebinding.
//
// Thread-safety: a Transport is shared by every connection of its listener; all members
// are safe to call concurrently.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "quillstone-server/src/mcp/mcp_server.hpp"
#include "quillstone-server/src/mcp/sessions.hpp"
#include "quillstone-server/src/web/http_message.hpp"

namespace quillstone_server::mcp {

struct PlainReply {
  unsigned status = 200;
  web::HeaderMap headers;
  std::string body;
};

// An event stream to open: its extra headers, the session it belongs to, and for the
// reply to a POST the work whose result is the one message it carries.
struct StreamReply {
  web::HeaderMap headers;
  std::shared_ptr<Session> session;
  std::shared_ptr<Session::Activity> activity;  // keeps the session from expiring
  std::function<boost::asio::awaitable<std::string>()> produce;  // empty: standalone stream
};

using TransportAnswer = std::variant<PlainReply, StreamReply>;

struct TransportSettings {
  std::chrono::steady_clock::duration keep_alive = std::chrono::seconds(15);
  std::chrono::milliseconds retry = std::chrono::milliseconds(3000);
};

// Whether the path belongs to the transport: "/mcp" or "/mcp/...".
bool is_mcp_path(std::string_view path);

// The Origin check: true when `Origin` is absent or names the host and port of `Host`.
bool origin_allowed(const web::HeaderMap& headers);

class Transport {
 public:
  Transport(McpServer server, std::shared_ptr<SessionStore> sessions, TransportSettings settings = {});

  // What can be refused from the head alone (path, Origin, method), before a body is read.
  std::optional<PlainReply> check_head(const RequestParts& request) const;

  // The answer to a request that passed check_head, with its whole body.
  boost::asio::awaitable<TransportAnswer> handle(const RequestParts& request, std::string body) const;

  const TransportSettings& settings() const { return settings_; }
  SessionStore& sessions() const { return *sessions_; }

 private:
  TransportAnswer handle_post(const RequestParts& request, std::string body) const;
  TransportAnswer handle_get(const RequestParts& request) const;
  TransportAnswer handle_delete(const RequestParts& request) const;

  McpServer server_;
  std::shared_ptr<SessionStore> sessions_;
  TransportSettings settings_;
};

// The SSE texts the listener writes.
std::string sse_retry_event(std::chrono::milliseconds retry);
std::string sse_keep_alive();
std::string sse_message_event(std::string_view data);

}  // namespace quillstone_server::mcp
