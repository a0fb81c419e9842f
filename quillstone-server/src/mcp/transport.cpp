/*
 * Implements the HTTP side of the MCP transport on the single endpoint "/mcp". check_head screens
 * the path, the Origin and the method. handle then sends POST, GET and any other method to their
 * own handlers, so methods other than GET, POST and DELETE must be refused by check_head first. A
 * POST goes through checks in a fixed order (Accept, Content-Type, protocol version, UTF-8,
 * parse), is bound to a session, and either gets 202 or a StreamReply whose produce coroutine
 * writes the answer later. GET opens a stream on an existing session, and DELETE removes one. The
 * session store is the only state shared between requests.
 */
#include "quillstone-server/src/mcp/transport.hpp"

#include <array>


#include "platform/json/writer.hpp"
#include "platform/log/logger.hpp"
#include "platform/text/utf8.hpp"
#include "quillstone-server/src/mcp/service.hpp"

namespace quillstone_server::mcp {
namespace {

// A request may omit the version header; when present, its value must equal one of these exactly.
constexpr std::string_view kSessionHeader = "Mcp-Session-Id";
constexpr std::string_view kVersionHeader = "MCP-Protocol-Version";
constexpr std::array<std::string_view, 3> kKnownVersions = {"2024-11-05", "2025-03-26", "2025-06-18"};

// content-type is set only when there is a body, so 202, 204 and the bare 404 carry no such
// header.
PlainReply plain(unsigned status, std::string body) {
  PlainReply r;
  r.status = status;
  r.body = std::move(body);
  if (!r.body.empty()) r.headers.add("content-type", std::string(web::kTextContentType));
  return r;
}

// Only ASCII letters are folded; other bytes stay as they are.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Only spaces and tabs are removed.
std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The media type of a header value without its parameters.
std::string_view media_essence(std::string_view value) { return trim_blanks(value.substr(0, value.find(';'))); }

// Whether an Accept value admits the media type (exactly, by "type/*" or by "*/*").
bool accepts(const web::HeaderMap& headers, std::string_view type) {
  const auto slash = type.find('/');
  const std::string type_wildcard = std::string(type.substr(0, slash)) + "/*";
  for (const auto& [name, value] : headers.entries()) {
    // Every Accept header is searched, and each comma-separated range in it.
    if (!web::header_name_equals(name, "accept")) continue;
    std::string_view rest = value;
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      const std::string_view range = media_essence(rest.substr(0, comma));
      // Parameters are dropped before comparing, so "Text/Event-Stream; q=0.5" matches
      // "text/event-stream".
      if (iequals(range, type) || iequals(range, type_wildcard) || range == "*/*") return true;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return false;
}

// The protocol-version check of every transport request; nothing when it passes.
std::optional<PlainReply> check_version(const web::HeaderMap& headers) {
  auto value = headers.get(kVersionHeader);
  if (!value) return std::nullopt;
  for (unsigned char c : *value) {
    // Besides tab, only printable ASCII is allowed; any other byte gets 400 before the value is
    // compared.
    if (c != '\t' && (c < 0x20 || c > 0x7e)) {
      return plain(400, "Bad Request: Invalid MCP-Protocol-Version header encoding");
    }
  }
  for (auto known : kKnownVersions) {
    // The comparison is exact and case-sensitive.
    if (*value == known) return std::nullopt;
  }
  return plain(400, "Bad Request: Unsupported MCP-Protocol-Version: " + std::string(*value));
}

// host[:port] in lower case, with the scheme's default port removed.
std::string normal_authority(std::string_view authority, std::string_view scheme) {
  std::string out;
  for (char c : authority) out.push_back(lower(c));
  // For example, "LocalHost:443" with https becomes "localhost", which equals a Host of
  // "localhost".
  const std::string_view default_port = scheme == "https" ? ":443" : scheme == "http" ? ":80" : "";
  if (!default_port.empty() && out.ends_with(default_port)) out.resize(out.size() - default_port.size());
  return out;
}

}  // namespace

// "/mcpx" does not match; only "/mcp" itself and paths under "/mcp/" do.
bool is_mcp_path(std::string_view path) { return path == "/mcp" || path.starts_with("/mcp/"); }

bool origin_allowed(const web::HeaderMap& headers) {
  auto origin = headers.get("origin");
  if (!origin) return true;
  auto host = headers.get("host");
  if (!host) return false;
  const std::string_view o = trim_blanks(*origin);
  const auto sep = o.find("://");
  if (sep == std::string_view::npos) return false;  // "null" and other opaque origins
  std::string scheme;
  for (char c : o.substr(0, sep)) scheme.push_back(lower(c));
  std::string_view authority = o.substr(sep + 3);
  if (authority.empty() || authority.find('/') != std::string_view::npos) return false;
  return normal_authority(authority, scheme) == normal_authority(trim_blanks(*host), scheme);
}

std::string sse_retry_event(std::chrono::milliseconds retry) {
  return "retry: " + std::to_string(retry.count()) + "\n\n";
}

// A line starting with a colon is an SSE comment, which clients ignore.
std::string sse_keep_alive() { return ": keep-alive\n\n"; }

std::string sse_message_event(std::string_view data) {
  // The JSON text holds no raw line break, so it fits one data line.
  return "event: message\ndata: " + std::string(data) + "\n\n";
}

Transport::Transport(McpServer server, std::shared_ptr<SessionStore> sessions, TransportSettings settings)
    : server_(std::move(server)), sessions_(std::move(sessions)), settings_(settings) {}

std::optional<PlainReply> Transport::check_head(const RequestParts& request) const {
  // The query string is cut off before the path is matched.
  const std::string_view path = std::string_view(request.target).substr(0, request.target.find('?'));
  if (!is_mcp_path(path)) return plain(404, "");
  // The checks run in order: path (404), then origin (403), then method (405).
  if (!origin_allowed(request.headers)) return plain(403, "Forbidden: Origin does not match Host");
  if (request.method != "GET" && request.method != "POST" && request.method != "DELETE") {
    auto r = plain(405, "Method Not Allowed");
    r.headers.add("allow", "GET, POST, DELETE");
    return r;
  }
  return std::nullopt;
}

boost::asio::awaitable<TransportAnswer> Transport::handle(const RequestParts& request, std::string body) const {
  // Every method that is not POST or GET is handled as DELETE.
  if (request.method == "POST") co_return handle_post(request, std::move(body));
  if (request.method == "GET") co_return handle_get(request);
  co_return handle_delete(request);
}

TransportAnswer Transport::handle_post(const RequestParts& request, std::string body) const {
  // Both media types must be accepted; either one alone gets 406.
  if (!accepts(request.headers, "application/json") || !accepts(request.headers, "text/event-stream")) {
    return plain(406, "Not Acceptable: Client must accept both application/json and text/event-stream");
  }
  auto content_type = request.headers.get("content-type");
  if (!content_type || !iequals(media_essence(*content_type), "application/json")) {
    return plain(415, "Unsupported Media Type: Content-Type must be application/json");
  }
  // The version is checked after the headers and before the body is looked at.
  if (auto refused = check_version(request.headers)) return std::move(*refused);
  if (!platform::text::is_valid_utf8(body)) {
    return plain(400, "Failed to read request body: stream did not contain valid UTF-8");
  }
  // The parser's error text is appended to the 400 message.
  auto message = parse_mcp_message(body);
  if (!message) return plain(400, "fail to deserialize request body " + message.error());

  std::shared_ptr<Session> session;
  bool created = false;
  // A session header takes precedence even on initialize; an unknown id gets 404 rather than a new
  // session.
  if (auto id = request.headers.get(kSessionHeader)) {
    session = sessions_->find(*id);
    if (!session) return plain(404, "Not Found: Session not found");
  } else if (message->kind == McpMessage::Kind::Request && message->method == "initialize") {
    session = sessions_->create();
    if (!session) return plain(503, "Service Unavailable: too many sessions");
    created = true;
  } else {
    return plain(400, "Bad Request: Session ID is required");
  }

  // Notifications and responses are accepted with 202 once the session has been resolved.
  if (message->kind != McpMessage::Kind::Request) return plain(202, "");

  StreamReply stream;
  // The session id is sent back only in the reply that created it.
  if (created) stream.headers.add("mcp-session-id", session->id());
  stream.session = session;
  stream.activity = std::make_shared<Session::Activity>(session);
  // Everything is captured by value, and the message is moved in, so the coroutine does not depend
  // on handle_post's locals after it returns.
  stream.produce = [server = server_, session, request, message = std::move(*message)]()
      -> boost::asio::awaitable<std::string> {
    boost::json::object response;
    try {
      response = co_await answer_request(server, *session, request, message);
    } catch (const std::exception& e) {
      QLOG_ERROR("quillstone_server::mcp", "MCP request failed", {"error", platform::log::display(e.what())},
                 {"method", message.method});
      response = error_response(message.id, -32603, "internal error");
    }
    // Members in ascending byte order of their keys, like every object this server writes.
    co_return platform::json::serialize_sorted(boost::json::value(std::move(response)));
  };
  return stream;
}

// A GET needs no body or Content-Type, and its stream has no produce step.
TransportAnswer Transport::handle_get(const RequestParts& request) const {
  if (!accepts(request.headers, "text/event-stream")) {
    return plain(406, "Not Acceptable: Client must accept text/event-stream");
  }
  if (auto refused = check_version(request.headers)) return std::move(*refused);
  auto id = request.headers.get(kSessionHeader);
  if (!id) return plain(400, "Bad Request: Session ID is required");
  auto session = sessions_->find(*id);
  if (!session) return plain(404, "Not Found: Session not found");
  StreamReply stream;
  stream.session = session;
  stream.activity = std::make_shared<Session::Activity>(session);
  return stream;
}

TransportAnswer Transport::handle_delete(const RequestParts& request) const {
  if (auto refused = check_version(request.headers)) return std::move(*refused);
  auto id = request.headers.get(kSessionHeader);
  if (!id) return plain(400, "Bad Request: Session ID is required");
  // A failed removal gets 404; success gets 204 with no body.
  if (!sessions_->remove(*id)) return plain(404, "Not Found: Session not found");
  return plain(204, "");
}

}  // namespace quillstone_server::mcp
