// The tool-call bridge: the one place where an MCP tool call crosses into the JSON-RPC
// method dispatcher. It logs the call ("RPC request" under quillstone_server::rpc, before
// authentication), authenticates the headers of the HTTP request that carried the call
// when `authenticate` of [mcp] is on, runs the dispatcher under that identity and turns
// the outcome into the tool's text: the result as indented JSON, or the error's text form.
//
// Keeps nothing between calls; safe to run any number of calls concurrently.
#pragma once

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "quillstone-server/src/mcp/mcp_server.hpp"

namespace quillstone_server::mcp {

// Whether a method belongs to the tools that only full mode offers.
bool is_full_only_method(std::string_view method);

// The success text of a dispatcher result: two-space indented JSON with every object's
// keys in ascending byte order and no line break at the end ("null" for null).
std::string format_result_text(const boost::json::value& result);

// The `result` of a tools/call answer: {"content":[{"type":"text","text":...}],"isError":...}.
boost::json::object tool_result_json(const ToolOutcome& outcome);

boost::asio::awaitable<ToolOutcome> mcp_call_rpc(const McpServer& server, const RequestParts& request,
                                                 RpcCall call);

}  // namespace quillstone_server::mcp
