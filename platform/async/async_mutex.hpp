// A FIFO asynchronous mutex for coroutines.
//
//   platform::async::AsyncMutex m;
//   {
//     auto guard = co_await m.lock();   // waiters get the lock in the order they asked
//     ... co_await ...                  // held across suspensions
//   }                                   // released; the next waiter is handed the lock
//
// Releasing hands the lock directly to the oldest waiter, so a newcomer can never overtake
// a waiter. A wait that asio cancels (e.g. the losing side of a race) leaves the queue and
// throws `boost::system::system_error` (operation_aborted). The guard keeps the mutex's
// state alive, so a mutex held in a map may be dropped while a guard still exists.
//
// A pending wait counts as outstanding work of its executor, as a pending timer does:
// `run()` does not return while it waits.
//
// Thread-safety: all members are thread-safe. Not recursive: locking again from the
// holder deadlocks that task.
#pragma once

#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

namespace platform::async {

class AsyncMutex {
 public:
  struct State;

  class [[nodiscard]] Guard {
   public:
    Guard() = default;
    Guard(Guard&&) noexcept = default;
    Guard& operator=(Guard&& other) noexcept;
    Guard(const Guard&) = delete;
    ~Guard();
    // Releases early; the guard is then empty.
    void unlock();
    bool owns_lock() const noexcept { return state_ != nullptr; }

   private:
    friend class AsyncMutex;
    explicit Guard(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  AsyncMutex();
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  boost::asio::awaitable<Guard> lock();
  // The lock when it is free and nobody waits, else nothing.
  std::optional<Guard> try_lock();

 private:
  std::shared_ptr<State> state_;
};

}  // namespace platform::async
