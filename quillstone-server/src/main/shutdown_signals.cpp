#include "quillstone-server/src/main/shutdown_signals.hpp"

#include <csignal>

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

asio::awaitable<void> sigterm_task(platform::async::CancellationToken token) {
  auto listener = platform::async::SignalListener::create(co_await asio::this_coro::executor, SIGTERM);
  if (!listener) {
    QLOG_WARN("quillstone_server", "SIGTERM listener failed", {"error", display(listener.error().message())});
    co_return;
  }
  co_await listener->wait();
  QLOG_INFO("quillstone_server", "SIGTERM received; closing listeners for the Throne");
  token.cancel();
}

asio::awaitable<void> ctrl_c_task(platform::async::CancellationToken token) {
  auto listener = platform::async::SignalListener::create(co_await asio::this_coro::executor, SIGINT);
  if (!listener) {
    QLOG_WARN("quillstone_server", "ctrl_c listener failed", {"error", display(listener.error().message())});
    co_return;
  }
  co_await listener->wait();
  QLOG_INFO("quillstone_server", "shutdown signal received; closing listeners for the Throne");
  token.cancel();
}

}  // namespace

void start_shutdown_signal_tasks(const asio::any_io_executor& executor,
                                 const platform::async::CancellationToken& token) {
  platform::async::spawn(executor, sigterm_task(token), asio::detached);
  platform::async::spawn(executor, ctrl_c_task(token), asio::detached);
}

}  // namespace quillstone_server
