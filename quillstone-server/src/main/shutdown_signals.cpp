/*
 * Spawns one detached coroutine for each shutdown signal. Each one creates a SignalListener on its
 * own executor, waits for a single delivery, logs the given text and cancels the shared token. The
 * two tasks differ only in signal number and log texts, so either SIGTERM or SIGINT stops the
 * server. A listener that fails to register leaves the other one working.
 */
#include "quillstone-server/src/main/shutdown_signals.hpp"

#include <csignal>
#include <string_view>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include "platform/async/signals.hpp"
#include "platform/async/task.hpp"
#include "platform/log/logger.hpp"

namespace quillstone_server {
namespace {

namespace asio = boost::asio;
using platform::log::display;

// Waits for `signal` and then cancels `token`; a listener that cannot be made is logged and
// leaves the token alone.
asio::awaitable<void> signal_task(platform::async::CancellationToken token, int signal, std::string_view failed,
                                  std::string_view received) {
  // The listener is made on the executor the coroutine was spawned on.
  auto listener = platform::async::SignalListener::create(co_await asio::this_coro::executor, signal);
  if (!listener) {
    QLOG_WARN("quillstone_server", failed, {"error", display(listener.error().message())});
    co_return;
  }
  // Only one delivery is awaited, and the task ends after cancelling.
  co_await listener->wait();
  QLOG_INFO("quillstone_server", received);
  token.cancel();
}

}  // namespace

void start_shutdown_signal_tasks(const asio::any_io_executor& executor,
                                 const platform::async::CancellationToken& token) {
  // Both tasks hold copies of the same token, so whichever signal comes first decides the stop.
  platform::async::spawn(executor,
                         signal_task(token, SIGTERM, "SIGTERM listener failed",
                                     "SIGTERM received; closing listeners for the Throne"),
                         asio::detached);
  platform::async::spawn(executor,
                         signal_task(token, SIGINT, "ctrl_c listener failed",
                                     "shutdown signal received; closing listeners for the Throne"),
                         asio::detached);
}

}  // namespace quillstone_server
