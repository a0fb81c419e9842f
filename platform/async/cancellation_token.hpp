// A cancellation token with child tokens.
//
//   platform::async::CancellationToken shutdown;
//   auto mcp_token = shutdown.child_token();   // cancelled together with `shutdown`
//   ...
//   co_await shutdown.cancelled();            // completes once cancel() has run
//   using namespace asio::experimental::awaitable_operators;
//   auto which = co_await (serve() || shutdown.cancelled());
//
// Copies share one state (a copy is a clone). Cancelling is idempotent and reaches every
// child, grandchild and waiter; cancelling a child leaves its parent alone. A child made
// from a cancelled token starts cancelled.
//
// `cancelled()` honours asio per-operation cancellation: in an awaitable-operators race the
// losing `cancelled()` wait ends at once (it then completes with operation_aborted, which
// the race discards; awaited directly it throws `boost::system::system_error`).
//
// A pending wait counts as outstanding work of its executor, as a pending timer does:
// `run()` does not return while it waits.
//
// Thread-safety: every member is thread-safe; cancel() may run on any thread, also from a
// signal task, and wakes waiters on their own executors.
#pragma once

#include <memory>

#include <boost/asio/awaitable.hpp>

namespace platform::async {

class CancellationToken {
 public:
  CancellationToken();

  void cancel() const;
  bool is_cancelled() const noexcept;
  CancellationToken child_token() const;

  // Completes when the token is cancelled (at once when it already is). The token object
  // must still exist when the returned awaitable is first awaited.
  boost::asio::awaitable<void> cancelled() const;

  struct State;

 private:
  explicit CancellationToken(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace platform::async
