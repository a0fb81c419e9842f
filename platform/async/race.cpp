#include "platform/async/race.hpp"

#include <exception>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace platform::async::detail {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {
// The `||` operator waits for the first branch that succeeds; a failing task must still end
// the race, so its exception is kept aside and re-thrown once the task has won.
asio::awaitable<void> keep_error(asio::awaitable<void> task, std::exception_ptr* error) {
  try {
    co_await std::move(task);
  } catch (...) {
    *error = std::current_exception();
  }
}
}  // namespace

asio::awaitable<bool> race_timeout(asio::awaitable<void> task, std::chrono::steady_clock::duration timeout) {
  std::exception_ptr error;
  asio::steady_timer timer(co_await asio::this_coro::executor, timeout);
  auto winner = co_await (keep_error(std::move(task), &error) || timer.async_wait(asio::use_awaitable));
  if (winner.index() != 0) co_return false;
  if (error) std::rethrow_exception(error);
  co_return true;
}

asio::awaitable<bool> race_token(asio::awaitable<void> task, CancellationToken token) {
  if (token.is_cancelled()) co_return false;
  std::exception_ptr error;
  auto winner = co_await (keep_error(std::move(task), &error) || token.cancelled());
  if (winner.index() != 0) co_return false;
  if (error) std::rethrow_exception(error);
  co_return true;
}

}  // namespace platform::async::detail
