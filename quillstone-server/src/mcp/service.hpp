// The MCP server's answers to the JSON-RPC messages of a session: initialize, ping, the
// tool list, tool calls, the empty prompt, resource and completion answers, and -32601 for
// everything else. Also the reading of one message from a POST body.
//
// Protocol version "2025-06-18"; capabilities {"tools": {}}; instructions by mode.
//
// Thread-safety: any number of messages of one or many sessions are answered at once.
#pragma once

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <tl/expected.hpp>

#include "quillstone-server/src/mcp/mcp_server.hpp"
#include "quillstone-server/src/mcp/sessions.hpp"

namespace quillstone_server::mcp {

inline constexpr std::string_view kProtocolVersion = "2025-06-18";
inline constexpr std::string_view kServerName = "quillstone-server";

struct McpMessage {
  enum class Kind { Request, Notification, Response };
  Kind kind = Kind::Request;
  std::string method;       // requests and notifications
  boost::json::value id;    // requests and responses: a string or an integer
  boost::json::value params;  // null when absent
};

// One JSON-RPC 2.0 message from a POST body; the error text says why it is none.
tl::expected<McpMessage, std::string> parse_mcp_message(std::string_view body);

boost::json::object initialize_result(const McpServer& server);

// The whole JSON-RPC response ({"jsonrpc", "id", "result"|"error"}) to a request.
// `request` is the head of the HTTP request that carried it.
boost::asio::awaitable<boost::json::object> answer_request(const McpServer& server, Session& session,
                                                           const RequestParts& request, const McpMessage& message);

// {"jsonrpc":"2.0","id":id,"error":{"code","message"}}.
boost::json::object error_response(const boost::json::value& id, std::int32_t code, std::string message);

}  // namespace quillstone_server::mcp
