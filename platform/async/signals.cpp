/*
 * Gives each listener its own asio signal_set and keeps, under one mutex, a process-wide count of
 * live listeners per signal number. create registers the number with asio and raises its count.
 * Destruction releases the set first and, when the count for that number reaches zero, installs a
 * handler that ignores deliveries, so the signal no longer takes its default action. Both paths
 * hold registry_mutex, so a creation and a last destruction for the same number never interleave.
 */
#include "platform/async/signals.hpp"

#include <csignal>
#include <map>
#include <mutex>

#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace platform::async {

namespace asio = boost::asio;

namespace {
std::mutex registry_mutex;
// Entries are created on the first listener for a number and never erased; a count of zero means
// the discard handler is installed.
std::map<int, int> listener_counts;  // guarded by registry_mutex

extern "C" void discard_signal(int) {}

void keep_default_action_away(int signal_number) {
  struct sigaction action {};
  action.sa_handler = discard_signal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART makes system calls interrupted by a discarded delivery resume instead of failing
  // with EINTR.
  action.sa_flags = SA_RESTART;
  ::sigaction(signal_number, &action, nullptr);
}
}  // namespace

struct SignalListener::Impl {
  Impl(const asio::any_io_executor& ex, int number) : set(ex), signal_number(number) {}
  asio::signal_set set;
  int signal_number;
};

tl::expected<SignalListener, std::error_code> SignalListener::create(const asio::any_io_executor& ex,
                                                                     int signal_number) {
  auto impl = std::make_unique<Impl>(ex, signal_number);
  std::lock_guard lock(registry_mutex);
  boost::system::error_code ec;
  impl->set.add(signal_number, ec);
  // On failure, such as number 9999 in the tests, the count is left unchanged and the set is
  // destroyed.
  if (ec) return tl::unexpected(std::error_code(ec));
  ++listener_counts[signal_number];
  return SignalListener(std::move(impl));
}

SignalListener::SignalListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SignalListener::SignalListener(SignalListener&&) noexcept = default;
SignalListener& SignalListener::operator=(SignalListener&& other) noexcept {
  // Moving the current listener into a local destroys it at return, so its count is decremented as
  // in the destructor.
  SignalListener old(std::move(*this));
  impl_ = std::move(other.impl_);
  return *this;
}

SignalListener::~SignalListener() {
  if (!impl_) return;
  std::lock_guard lock(registry_mutex);
  const int number = impl_->signal_number;
  impl_.reset();  // asio restores the default action when its last registration goes
  // Installed after the reset, so the discard handler replaces the default action that asio
  // restored.
  if (--listener_counts[number] == 0) keep_default_action_away(number);
}

asio::awaitable<void> SignalListener::wait() {
  Impl* impl = impl_.get();
  co_await impl->set.async_wait(asio::use_awaitable);
}

int SignalListener::signal_number() const noexcept { return impl_ ? impl_->signal_number : 0; }

}  // namespace platform::async
