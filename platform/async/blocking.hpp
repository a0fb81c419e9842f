// Running blocking work (SQLite, file sync, the search engine) off the I/O threads.
//
//   auto rows = co_await platform::async::run_blocking([&] { return store.query(sql); });
//
// `run_blocking(fn)` runs `fn` on the blocking pool, a dedicated thread pool, then resumes
// the coroutine on its own executor with fn's result; an exception thrown by fn is caught
// on the pool and re-thrown in the coroutine. fn runs under the coroutine's current span,
// so its events show the same span chain. fn is called exactly once; the wait cannot be
// cancelled (fn may borrow from the coroutine's frame, which therefore stays suspended
// until fn has returned).
//
// The pool starts threads on demand up to a bound and keeps them; work beyond the bound
// queues. Thread-safety: everything here is thread-safe.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>

namespace platform::async {

class BlockingPool {
 public:
  // The process-wide pool used by run_blocking (created on first use).
  static BlockingPool& global();

  explicit BlockingPool(std::size_t max_threads);
  ~BlockingPool();  // waits for queued and running work
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Queues `job`; it runs on a pool thread.
  void submit(std::function<void()> job);
  // Stops accepting work and waits for queued and running work to finish.
  void shutdown();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

namespace detail {
// Runs `job` on the global pool under the current span and resumes on the caller's executor.
boost::asio::awaitable<void> run_blocking_erased(std::function<void()> job);
}  // namespace detail

template <class F>
auto run_blocking(F fn) -> boost::asio::awaitable<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  std::exception_ptr error;
  if constexpr (std::is_void_v<R>) {
    co_await detail::run_blocking_erased([&] {
      try {
        fn();
      } catch (...) {
        error = std::current_exception();
      }
    });
    if (error) std::rethrow_exception(error);
  } else {
    std::optional<R> result;
    co_await detail::run_blocking_erased([&] {
      try {
        result.emplace(fn());
      } catch (...) {
        error = std::current_exception();
      }
    });
    if (error) std::rethrow_exception(error);
    co_return std::move(*result);
  }
}

}  // namespace platform::async
