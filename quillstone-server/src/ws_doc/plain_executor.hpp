// Runs a database call of the document channel off the connection's strand, on the plain
// executor under it, and resumes the caller on its strand with the result. The socket's
// operations stay on the strand; store completions never land on it. Include only in the
// channel's own translation units (it pulls in asio's strand and io_context).
#pragma once

#include <memory>
#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace quillstone_server::ws_doc {

namespace detail {
// co_spawn wants a default-constructible result; an optional around it always is.
template <class T>
boost::asio::awaitable<std::optional<T>> as_optional(boost::asio::awaitable<T> task) {
  co_return std::optional<T>(co_await std::move(task));
}
}  // namespace detail

template <class T>
boost::asio::awaitable<T> on_plain_executor(boost::asio::awaitable<T> task) {
  namespace asio = boost::asio;
  const asio::any_io_executor ex = co_await asio::this_coro::executor;
  asio::any_io_executor plain = ex;
  // The connection's strand is over the context's executor, with or without work tracking.
  using Tracked = asio::io_context::basic_executor_type<std::allocator<void>, 4>;
  if (const auto* strand = ex.target<asio::strand<asio::io_context::executor_type>>()) {
    plain = strand->get_inner_executor();
  } else if (const auto* tracked = ex.target<asio::strand<Tracked>>()) {
    plain = tracked->get_inner_executor();
  } else if (const auto* any_strand = ex.target<asio::strand<asio::any_io_executor>>()) {
    plain = any_strand->get_inner_executor();
  }
  auto result = co_await asio::co_spawn(plain, detail::as_optional(std::move(task)), asio::use_awaitable);
  co_return std::move(*result);
}

}  // namespace quillstone_server::ws_doc
