// The start-up sequence: opens the database, sets up JWT assertions when [oidc] is present,
// assembles AppState and the router, starts the MCP task and the signal tasks, binds the
// main listener and serves it until the shutdown token is cancelled and the open
// connections have finished. Returns success after such a stop, else the first failure
// (nothing of it is logged here; the process entry prints it).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <tl/expected.hpp>

#include "quillstone-server/src/config/config.hpp"
#include "quillstone-server/src/main/run_error.hpp"

namespace quillstone_server {

boost::asio::awaitable<tl::expected<void, RunError>> run(config::Config config);

// `timeout` of [server] as the wait time-out: 0 counts as 1 second.
std::chrono::seconds wait_timeout_from(std::uint64_t timeout_seconds);

// The text of the `server_help` file, or the plain message "mcp.server_help " + path +
// ": " + reason.
tl::expected<std::string, RunError> read_server_help(const std::filesystem::path& path);

}  // namespace quillstone_server
