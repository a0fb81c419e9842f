#include "quillstone-server/src/main/mcp_start.hpp"

#include <boost/asio/detached.hpp>

#include "platform/async/task.hpp"
#include "quillstone-server/src/mcp/listener.hpp"

namespace quillstone_server {

// The MCP listener runs as a detached task: nothing waits for it, and when it fails it
// logs "MCP server exited with error" itself and the main server goes on.
void start_mcp_task(const boost::asio::any_io_executor& executor, McpStart start) {
  platform::async::spawn(executor,
                         mcp::serve_mcp(std::move(start.listen), std::move(start.help_text), std::move(start.state),
                                        std::move(start.token), start.full),
                         boost::asio::detached);
}

}  // namespace quillstone_server
