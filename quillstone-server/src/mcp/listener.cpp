/*
 * Runs the MCP listener: binds the address, builds one tool router, one session store and one
 * transport, and shares that transport with every accepted connection. A detached sweeper task
 * drops idle sessions once a minute until the cancellation token fires. The accept loop gives each
 * socket its own strand on the listener's execution context and spawns serve_mcp_connection on it,
 * so connections run side by side while the work of each one stays serialized.
 */
#include "quillstone-server/src/mcp/listener.hpp"

#include <memory>
#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/async/race.hpp"
#include "platform/async/task.hpp"
#include "platform/log/logger.hpp"
#include "quillstone-server/src/mcp/catalogue.hpp"
#include "quillstone-server/src/mcp/connection.hpp"
#include "quillstone-server/src/mcp/sessions.hpp"
#include "quillstone-server/src/mcp/transport.hpp"
#include "quillstone-server/src/web/listener.hpp"
#include "quillstone-server/src/web/listener_impl.hpp"

namespace quillstone_server::mcp {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using platform::log::display;

// Makes awaited operations yield their error code in a tuple instead of throwing, so accept and
// timer failures are handled inline by the loops below.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr auto kSweepEvery = std::chrono::minutes(1);

// Picks a strand for a new socket: the listener executor is unwrapped first, and when the inner
// executor is a plain io_context executor the strand wraps that concrete type, otherwise it wraps
// the type-erased executor.
asio::any_io_executor connection_executor(const asio::any_io_executor& listener_executor) {
  const auto inner = platform::async::inner_executor(listener_executor);
  if (const auto* io = inner.target<asio::io_context::executor_type>()) return asio::make_strand(*io);
  return asio::make_strand(inner);
}

// Drops idle sessions now and then, so that expiry does not wait for a lookup.
asio::awaitable<void> sweep_sessions(std::shared_ptr<SessionStore> sessions, platform::async::CancellationToken token) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  while (!token.is_cancelled()) {
    timer.expires_after(kSweepEvery);
    // The timer wait is raced against the token; a wait that does not complete, as when the token
    // is cancelled, ends the sweep.
    auto waited = co_await platform::async::until_cancelled(timer.async_wait(kTuple), token);
    if (!waited) break;
    const auto dropped = sessions->sweep();
    if (dropped > 0) QLOG_DEBUG("quillstone_server::mcp", "idle MCP sessions dropped", {"count", dropped});
  }
}

}  // namespace

asio::awaitable<void> serve_mcp(std::string listen, std::string help, AppState state,
                                platform::async::CancellationToken token, bool full) {
  TransportSettings settings;
  co_await serve_mcp_with(std::move(listen), std::move(help), std::move(state), std::move(token), full, settings);
}

asio::awaitable<void> serve_mcp_with(std::string listen, std::string help, AppState state,
                                     platform::async::CancellationToken token, bool full,
                                     TransportSettings settings) {
  const auto executor = co_await asio::this_coro::executor;
  const auto inner = platform::async::inner_executor(executor);
  auto bound = co_await web::Listener::bind(inner, listen);
  // A bind failure is logged once and ends only this task; there is no retry.
  if (!bound) {
    const std::string error = bound.error().to_string();
    QLOG_ERROR("quillstone_server", "MCP server exited with error", {"error", display(error)});
    co_return;
  }
  auto help_text = std::make_shared<const std::string>(std::move(help));
  McpServer server = mcp_tool_router(std::move(state), std::move(help_text), full);
  auto sessions = std::make_shared<SessionStore>(token);
  auto transport = std::make_shared<const Transport>(std::move(server), sessions, settings);

  const std::string message = "MCP streamable HTTP bound; Rorirozoz hears at http://" + listen + "/mcp";
  QLOG_INFO("quillstone_server::mcp", message, {"listen", listen});

  platform::async::spawn(executor, sweep_sessions(sessions, token), asio::detached);

  auto& acceptor = bound->impl().acceptor;
  for (;;) {
    tcp::socket socket(connection_executor(acceptor.get_executor()));
    auto [ec] = co_await acceptor.async_accept(socket, kTuple);
    if (ec) {
      // operation_aborted means the acceptor was closed or cancelled, so the loop ends; any other
      // error is logged and followed by a one-second pause so that a persistent failure does not
      // spin the loop.
      if (ec == asio::error::operation_aborted) break;
      QLOG_WARN("quillstone_server::mcp", "accept failed", {"error", display(ec.message())});
      asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::seconds(1));
      co_await pause.async_wait(kTuple);
      continue;
    }
    boost::system::error_code nodelay_ec;
    // Disables Nagle batching so small event-stream chunks go out at once; the error_code overload
    // keeps a failure from throwing, and that failure is ignored.
    socket.set_option(tcp::no_delay(true), nodelay_ec);
    // Each connection is a task of its own on its strand, so its log spans follow it.
    const auto conn_executor = socket.get_executor();
    platform::async::spawn(conn_executor, serve_mcp_connection(std::move(socket), transport), asio::detached);
  }
}

}  // namespace quillstone_server::mcp
