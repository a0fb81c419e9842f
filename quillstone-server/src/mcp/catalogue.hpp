// The tool catalogue: the 36 MCP tools with their descriptions, input schemas and
// planners, built once per MCP listener into an McpServer. Fifteen tools (the destructive
// ones, `whoami` and the ACL and access-key administration) exist only in full mode; the
// normal mode offers the other 21.
//
// A call of a tool: the head of the HTTP request must be at hand (else -32602 "missing
// extension ..."), the arguments decode into the tool's record (else -32602 "failed to
// deserialize parameters: ..."), then the tool's body runs: a text of its own, or one
// dispatcher method through the bridge.
//
// Thread-safety: the catalogue is immutable once built; calls run concurrently.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>
#include <tl/expected.hpp>

#include "quillstone-server/src/mcp/mcp_server.hpp"

namespace quillstone_server::mcp {

McpServer mcp_tool_router(AppState state, std::shared_ptr<const std::string> help, bool full);

// The tools of the set as the tool list shows them: sorted by name in byte order.
std::vector<const ToolEntry*> list_tools(const McpServer& server);

// Runs one tools/call of a tool in the set: decoding, the body, the bridge. `request` is
// the head of the HTTP request that carried the call (null: the -32602 missing-extension
// error). The answer is the tool result or the JSON-RPC error.
boost::asio::awaitable<tl::expected<ToolOutcome, McpError>> run_tool(const McpServer& server, const Tool& tool,
                                                                     const RequestParts* request,
                                                                     const boost::json::value* arguments);

}  // namespace quillstone_server::mcp
