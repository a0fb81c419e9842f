/*
 * Brings the server up in a fixed order: the database, the optional assertion verifier, the shared
 * AppState and router, the optional MCP task, the signal tasks, the bound listener and then the
 * HTTP serve loop. Each failure returns at once as a RunError, so no later step starts. The
 * detached MCP and signal tasks share one shutdown token with the serve loop, which returns once
 * that token is cancelled.
 */
#include "quillstone-server/src/main/run.hpp"

#include <algorithm>
#include <cstdint>

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "platform/async/task.hpp"
#include "platform/log/logger.hpp"
#include "quillstone-server/src/config/text_file.hpp"
#include "quillstone-server/src/jwt_assertion/assertion_verifier.hpp"
#include "quillstone-server/src/main/mcp_start.hpp"
#include "quillstone-server/src/main/open_database.hpp"
#include "quillstone-server/src/main/shutdown_signals.hpp"
#include "quillstone-server/src/web/http_server.hpp"
#include "quillstone-server/src/web/listener.hpp"
#include "quillstone-server/src/web/routes.hpp"

namespace quillstone_server {

namespace asio = boost::asio;

std::chrono::seconds wait_timeout_from(std::uint64_t timeout_seconds) {
  // Clamps to 1 up to INT64_MAX / 10^9 seconds so the value still fits in signed nanoseconds: 0
  // becomes 1, and 2^64-1 becomes 9223372036.
  const auto capped = std::clamp<std::uint64_t>(timeout_seconds, 1, static_cast<std::uint64_t>(INT64_MAX) / 1'000'000'000);
  return std::chrono::seconds(static_cast<std::int64_t>(capped));
}

tl::expected<std::string, RunError> read_server_help(const std::filesystem::path& path) {
  auto text = config::read_utf8_file(path.string());
  if (!text) {
    return tl::unexpected(
        RunError::message("mcp.server_help " + path.string() + ": " + text.error()));
  }
  return std::move(*text);
}

asio::awaitable<tl::expected<void, RunError>> run(config::Config config) {
  const auto started_at = std::chrono::steady_clock::now();

  auto db = co_await open_database(config.server);
  if (!db) co_return tl::unexpected(RunError(db.error()));

  std::shared_ptr<jwt::AssertionVerifier> verifier;
  if (config.oidc) {
    auto built = co_await jwt::build_assertion_verifier(*config.oidc);
    if (!built) co_return tl::unexpected(RunError(built.error()));
    verifier = std::move(*built);
  }

  platform::async::CancellationToken shutdown;
  AppState state;
  state.wait_timeout = wait_timeout_from(config.server.timeout);
  state.started_at = started_at;
  state.db = std::move(*db);
  state.jwt = verifier;
  state.authenticate = config.server.authenticate;
  // MCP authentication is on only when an [mcp] section exists and sets authenticate.
  state.mcp_authenticate = config.mcp && config.mcp->authenticate;
  state.shutdown = shutdown;

  auto router = web::build_router(state);
  const auto executor = co_await asio::this_coro::executor;

  // The help file is read only when an MCP listener is configured, so without one a missing file
  // cannot stop start-up.
  if (config.mcp && config.mcp->listen) {
    std::string help;
    if (config.mcp->server_help) {
      auto text = read_server_help(*config.mcp->server_help);
      if (!text) co_return tl::unexpected(text.error());
      help = std::move(*text);
    }
    start_mcp_task(executor, McpStart{*config.mcp->listen, std::move(help), state, config.mcp->full,
                                      shutdown.child_token()});
  }

  // Started before the bind, so a signal that arrives while binding has already cancelled the
  // token that serve_http receives.
  start_shutdown_signal_tasks(executor, shutdown);

  auto listener = co_await web::Listener::bind(platform::async::inner_executor(executor), config.server.listen);
  if (!listener) co_return tl::unexpected(RunError(listener.error()));
  QLOG_INFO("quillstone_server", "quillstone-server bound; praise the Rorirozoz", {"listen", config.server.listen});

  auto served = co_await web::serve_http(std::move(*listener), std::move(router), shutdown);
  if (!served) co_return tl::unexpected(RunError(served.error()));
  co_return tl::expected<void, RunError>{};
}

}  // namespace quillstone_server
