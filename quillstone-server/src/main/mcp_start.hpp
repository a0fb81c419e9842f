// What the start-up sequence hands the MCP server when [mcp] has a `listen`: the address,
// the help text, a copy of the shared state, the full-mode flag and a child of the
// shutdown token. start_mcp_task runs the MCP server as a detached task; nothing waits for
// it, and a failure of it is logged ("MCP server exited with error") without stopping the
// main server.
#pragma once

#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "platform/async/cancellation_token.hpp"
#include "quillstone-server/src/web/app_state.hpp"

namespace quillstone_server {

struct McpStart {
  std::string listen;
  std::string help_text;
  AppState state;
  bool full = false;
  platform::async::CancellationToken token;
};

void start_mcp_task(const boost::asio::any_io_executor& executor, McpStart start);

}  // namespace quillstone_server
