// Test helper: runs one coroutine as a platform task and hands back its result.
#pragma once

#include <future>

#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "platform/async/task.hpp"

namespace platform::async::testing {

// Runs `task` on `io` (on this thread) until nothing is left to do; rethrows its exception.
template <class T>
T run_task(boost::asio::io_context& io, boost::asio::awaitable<T> task) {
  auto result = spawn(io.get_executor(), std::move(task), boost::asio::use_future);
  io.restart();
  io.run();
  return result.get();
}

}  // namespace platform::async::testing
