// serve_mcp: the MCP listener task. It binds `listen`, builds the tool catalogue and the
// session store, logs "MCP streamable HTTP bound; Rorirozoz hears at http://<listen>/mcp"
// and serves the streamable HTTP transport at `/mcp` (and below) on every connection; any
// other path answers 404 with an empty body. Request bodies are limited to 33,554,432
// bytes, as on the main listener.
//
// There is no graceful stop: cancelling `token` ends every event stream, and the listener
// itself stops with the process. A failure to bind is logged as the ERROR event "MCP
// server exited with error" under quillstone_server and ends the task; the rest of the
// server goes on without MCP.
//
// Connections run on strands of the executor's execution context.
#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>

#include "platform/async/cancellation_token.hpp"
#include "quillstone-server/src/mcp/transport.hpp"
#include "quillstone-server/src/web/app_state.hpp"

namespace quillstone_server::mcp {

boost::asio::awaitable<void> serve_mcp(std::string listen, std::string help, AppState state,
                                       platform::async::CancellationToken token, bool full);

// The same with explicit transport settings (keep-alive and retry intervals).
boost::asio::awaitable<void> serve_mcp_with(std::string listen, std::string help, AppState state,
                                            platform::async::CancellationToken token, bool full,
                                            TransportSettings settings);

}  // namespace quillstone_server::mcp
