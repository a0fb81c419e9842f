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
#include <type_traits>
#include <vector>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>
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

// A wait that completes at once when `ready()` holds, checked with `*mutex` held (it may
// claim what it found, as a mutex takes its lock), and is otherwise queued on `*list` until
// its owner completes it. `owner` is a pointer to an object that owns the mutex and the
// list and derives from enable_shared_from_this (it keeps them alive for the cancellation
// handler), or nullptr when the waiting coroutine keeps them alive. `ready` and `owner`
// are stored by copy: give them only pointers (see the note at the top).
template <class Owner, class Ready>
boost::asio::awaitable<void> wait_until_ready(std::mutex* mutex, WaiterList* list, Owner owner, Ready ready) {
  return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(boost::system::error_code)>(
      [mutex, list, owner, ready](auto handler) mutable {
        std::unique_lock lock(*mutex);
        if (ready()) {
          lock.unlock();
          complete(make_pending(std::move(handler)), {});
          return;
        }
        std::shared_ptr<void> keep;
        if constexpr (!std::is_null_pointer_v<Owner>) keep = owner->shared_from_this();
        list->add(make_pending(std::move(handler)), std::move(keep), mutex);
      },
      boost::asio::use_awaitable);
}

}  // namespace platform::async::detail
