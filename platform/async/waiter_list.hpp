// Pending asynchronous waits of the async primitives (token, mutex, watch channel).
//
// Internal to platform/async. Each waiter is a completion handler for
// void(boost::system::error_code). The list is guarded by its owner's mutex; a waiter
// keeps its handler's executor busy (outstanding work) while it is queued, and is
// completed by posting to that executor, never inline. A waiter whose operation asio
// cancels leaves the list and completes with operation_aborted.
//
// Initiation lambdas written inside a co_await expression capture only pointers: g++ 12
// destroys the by-copy captures of such a lambda temporary twice (a captured shared_ptr is
// released one time too many), so owners are reached through raw pointers and
// shared_from_this instead.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/system/error_code.hpp>

namespace platform::async::detail {

using WaitHandler = boost::asio::any_completion_handler<void(boost::system::error_code)>;

struct PendingWait {
  WaitHandler handler;
  boost::asio::any_io_executor work;  // tracked: keeps the executor's context running
};

// Wraps a handler of a coroutine (its associated executor is an any_io_executor).
template <class Handler>
PendingWait make_pending(Handler&& handler) {
  boost::asio::any_io_executor work = boost::asio::prefer(boost::asio::get_associated_executor(handler),
                                                          boost::asio::execution::outstanding_work.tracked);
  return PendingWait{WaitHandler(std::forward<Handler>(handler)), std::move(work)};
}

// Posts the handler with `ec` to its executor.
void complete(PendingWait wait, boost::system::error_code ec);

class WaiterList {
 public:
  // With `*mutex` held. `owner` keeps `*mutex` and this list alive for the cancellation
  // handler; it may be null when the waiting coroutine itself keeps them alive.
  void add(PendingWait wait, std::shared_ptr<void> owner, std::mutex* mutex);
  bool empty() const noexcept { return entries_.empty(); }
  // With the mutex held: remove the oldest waiter, or all of them; complete them after.
  std::optional<PendingWait> pop_front();
  std::vector<PendingWait> take_all();

 private:
  struct Entry {
    std::uint64_t id;
    PendingWait wait;
  };
  std::optional<PendingWait> take(std::uint64_t id);
  std::list<Entry> entries_;
  std::uint64_t next_id_ = 0;
};

}  // namespace platform::async::detail
