// Racing an awaitable against a time-out or a cancellation token.
//
//   std::optional<Row> row = co_await platform::async::with_timeout(read_row(), 5s);
//   if (!row) { /* timed out; read_row() was cancelled and has finished */ }
//   bool done = co_await platform::async::until_cancelled(serve(), token);
//
// The losing side is cancelled through asio per-operation cancellation and awaited before
// the race returns. When both become ready at once either may win. An exception from the
// awaited operation propagates. Thread-safety: as for any awaitable.
#pragma once

#include <chrono>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "platform/async/cancellation_token.hpp"

namespace platform::async {

namespace detail {
// True when `task` finished first, false when the time-out or the token won.
boost::asio::awaitable<bool> race_timeout(boost::asio::awaitable<void> task, std::chrono::steady_clock::duration timeout);
boost::asio::awaitable<bool> race_token(boost::asio::awaitable<void> task, CancellationToken token);

template <class T>
boost::asio::awaitable<void> store_result(boost::asio::awaitable<T> task, std::optional<T>* out) {
  out->emplace(co_await std::move(task));
}
}  // namespace detail

// The task's result, or nothing when the time-out passed first.
template <class T>
boost::asio::awaitable<std::optional<T>> with_timeout(boost::asio::awaitable<T> task,
                                                      std::chrono::steady_clock::duration timeout) {
  std::optional<T> out;
  co_await detail::race_timeout(detail::store_result(std::move(task), &out), timeout);
  co_return out;
}
// True when the task finished, false when the time-out passed first.
inline boost::asio::awaitable<bool> with_timeout(boost::asio::awaitable<void> task,
                                                 std::chrono::steady_clock::duration timeout) {
  return detail::race_timeout(std::move(task), timeout);
}

// The task's result, or nothing when the token was cancelled first.
template <class T>
boost::asio::awaitable<std::optional<T>> until_cancelled(boost::asio::awaitable<T> task, CancellationToken token) {
  std::optional<T> out;
  co_await detail::race_token(detail::store_result(std::move(task), &out), std::move(token));
  co_return out;
}
// True when the task finished, false when the token was cancelled first.
inline boost::asio::awaitable<bool> until_cancelled(boost::asio::awaitable<void> task, CancellationToken token) {
  return detail::race_token(std::move(task), std::move(token));
}

}  // namespace platform::async
