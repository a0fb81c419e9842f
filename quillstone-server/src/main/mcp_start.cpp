#include "quillstone-server/src/main/mcp_start.hpp"

namespace quillstone_server {

// The MCP server is not part of this build yet: its serve function takes this record and
// runs here as a detached task (logging "MCP server exited with error" under
// quillstone_server when it returns an error).
void start_mcp_task(const boost::asio::any_io_executor&, McpStart) {}

}  // namespace quillstone_server
