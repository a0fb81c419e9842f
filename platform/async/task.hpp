// Starting coroutines as tasks that carry their own log context.
//
//   asio::io_context io;
//   platform::async::spawn(io.get_executor(), serve(state), asio::detached);
//   auto result = co_await platform::async::spawn(co_await asio::this_coro::executor,
//                                                 child(), asio::use_awaitable);
//
// `spawn` is `asio::co_spawn` on a task executor: an executor wrapper that owns the task's
// `platform::log::TaskContext` and makes it current on the running thread every time the
// coroutine is resumed, so spans entered in the coroutine stay current across `co_await`
// even when the pool resumes it on another thread (see platform/log/span.hpp). The new
// task starts under the span that is current where `spawn` is called.
//
// Use `spawn` (or `co_spawn` on `task_executor(ex)`) for every task: connection handlers,
// background loops, tests. Thread-safety: the functions are thread-safe.
#pragma once

#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>

#include "platform/log/span.hpp"

namespace platform::async {

namespace asio = boost::asio;

// Wraps `ex` into a task executor with a fresh context under the current span. An `ex`
// that is already a task executor is unwrapped first, so wrappers never nest.
asio::any_io_executor task_executor(const asio::any_io_executor& ex);
// The same with an explicit base span.
asio::any_io_executor task_executor(const asio::any_io_executor& ex, platform::log::SpanRef base);

// The executor that `ex` wraps when it is a task executor, else `ex` itself.
asio::any_io_executor inner_executor(const asio::any_io_executor& ex);

template <class T, class CompletionToken>
auto spawn(const asio::any_io_executor& ex, asio::awaitable<T> task, CompletionToken&& token) {
  return asio::co_spawn(task_executor(ex), std::move(task), std::forward<CompletionToken>(token));
}

}  // namespace platform::async
