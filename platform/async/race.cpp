#include "platform/async/race.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace platform::async::detail {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

asio::awaitable<bool> race_timeout(asio::awaitable<void> task, std::chrono::steady_clock::duration timeout) {
  asio::steady_timer timer(co_await asio::this_coro::executor, timeout);
  auto winner = co_await (std::move(task) || timer.async_wait(asio::use_awaitable));
  co_return winner.index() == 0;
}

asio::awaitable<bool> race_token(asio::awaitable<void> task, CancellationToken token) {
  if (token.is_cancelled()) co_return false;
  auto winner = co_await (std::move(task) || token.cancelled());
  co_return winner.index() == 0;
}

}  // namespace platform::async::detail
