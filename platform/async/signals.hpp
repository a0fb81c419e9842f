// Waiting for Unix signals (SIGTERM, SIGINT) as an awaitable.
//
//   auto listener = platform::async::SignalListener::create(ex, SIGTERM);
//   if (!listener) { QLOG_WARN(..., "SIGTERM listener failed", {"error", display(listener.error().message())}); co_return; }
//   co_await listener->wait();    // the next SIGTERM
//   token.cancel();
//
// Once a listener for a signal has been created, that signal never again takes its
// default action in this process: after the last listener for it is gone, deliveries are
// discarded. Before the first listener the default action (ending the process) applies.
//
// Thread-safety: one listener is used by one task at a time; creating listeners is
// thread-safe.
#pragma once

#include <memory>
#include <system_error>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <tl/expected.hpp>

namespace platform::async {

class SignalListener {
 public:
  static tl::expected<SignalListener, std::error_code> create(const boost::asio::any_io_executor& ex, int signal_number);

  SignalListener(SignalListener&&) noexcept;
  SignalListener& operator=(SignalListener&&) noexcept;
  ~SignalListener();

  // Completes on the next delivery of the signal (deliveries since creation that no wait
  // has taken yet count). Throws `boost::system::system_error` when asio cancels it.
  boost::asio::awaitable<void> wait();

  int signal_number() const noexcept;

 private:
  struct Impl;
  explicit SignalListener(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::async
