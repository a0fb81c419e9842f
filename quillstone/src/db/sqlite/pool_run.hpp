// pool_run: runs a function on a pooled connection from a C++20 coroutine. The function
// runs on the connection's worker thread and returns tl::expected<T, StoreError>; the
// coroutine resumes on its own executor with that result, or with the pool's failure
// (no connection within the acquire time-out, an open failure, a closed pool) converted by
// map_sql_error. The calling I/O thread never blocks. Internal to the store.
#pragma once

#include "quillstone/src/db/sqlite/pool.hpp"
#include "quillstone/src/db/sqlite/sql_error.hpp"
#include "quillstone/src/store_error.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <tl/expected.hpp>

#include <exception>
#include <type_traits>
#include <utility>

namespace quillstone::db::sqlite {

namespace detail {

template <class R, class F, class Handler>
class AwaitJob final : public Job {
 public:
  AwaitJob(F fn, Handler handler, boost::asio::any_io_executor ex)
      : fn_(std::move(fn)), handler_(std::move(handler)), ex_(std::move(ex)) {}

  void run(Connection& conn) noexcept override {
    try {
      complete(fn_(conn));
    } catch (const std::exception& e) {
      complete(R(tl::unexpect, StoreError::sql(e.what())));
    } catch (...) {
      complete(R(tl::unexpect, StoreError::sql("unknown failure in a store worker")));
    }
  }
  void fail(const SqlFailure& failure) noexcept override { complete(R(tl::unexpect, map_sql_error(failure))); }

 private:
  void complete(R result) noexcept {
    try {
      boost::asio::post(ex_, [h = std::move(handler_), r = std::move(result)]() mutable { std::move(h)(std::move(r)); });
    } catch (...) {
      // The executor is gone (its context was destroyed): nobody waits for the result.
    }
  }

  F fn_;
  Handler handler_;
  boost::asio::any_io_executor ex_;
};

}  // namespace detail

template <class F>
auto pool_run(ConnectionPool& pool, F fn) -> boost::asio::awaitable<std::invoke_result_t<F&, Connection&>> {
  using R = std::invoke_result_t<F&, Connection&>;
  auto ex = co_await boost::asio::this_coro::executor;
  // Counts as outstanding work of the caller's context while the job is pending, so a
  // context with nothing else to do keeps running until the result arrives. It is created
  // and destroyed on the caller's thread only: the worker never copies a work-tracking
  // executor (a tracked copy released on a foreign thread can stop an io_context early).
  const auto work = boost::asio::prefer(ex, boost::asio::execution::outstanding_work.tracked);
  // The initiation is a named local capturing by reference: g++ 12 destroys a capturing
  // lambda written inside a co_await expression twice, which would release `ex` one time
  // too many. The coroutine frame (and so `ex`) outlives the initiation.
  auto initiate = [&pool, &ex](auto handler, F f) {
    using H = decltype(handler);
    pool.submit(std::make_unique<detail::AwaitJob<R, F, H>>(std::move(f), std::move(handler), ex));
  };
  co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(R)>(
      initiate, boost::asio::use_awaitable, std::move(fn));
}

}  // namespace quillstone::db::sqlite
