/*
 * WatchCore stores its waiters in a WaiterList behind a pointer. Each accepted send and the drop
 * of the last sender wake every waiter with success. wait_changed loops: it checks version and
 * closed under the mutex, and queues only when neither holds.
 */
#include "platform/async/watch.hpp"

#include <boost/asio/awaitable.hpp>

#include "platform/async/waiter_list.hpp"

namespace platform::async::detail {

namespace asio = boost::asio;

struct WatchCore::Waiters {
  WaiterList list;
};

WatchCore::WatchCore() : waiters_(std::make_unique<Waiters>()) {}
WatchCore::~WatchCore() = default;

void WatchCore::advance_and_wake() {
  ++version_;
  for (auto& w : waiters_->list.take_all()) complete(std::move(w), {});
}

void WatchCore::remove_sender() {
  if (--senders_ == 0) {
    closed_ = true;
    for (auto& w : waiters_->list.take_all()) complete(std::move(w), {});
  }
}

// A wake carries no status, so each pass rechecks under the lock. If a send was pending and the
// channel then closed, the Changed result comes first.
asio::awaitable<WatchStatus> WatchCore::wait_changed(std::uint64_t* seen) {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (version_ != *seen) {
        *seen = version_;
        co_return WatchStatus::Changed;
      }
      if (closed_) co_return WatchStatus::Closed;
    }
    // The receiver being awaited keeps this core alive while the wait is queued.
    co_await wait_until_ready(&mutex_, &waiters_->list, nullptr,
                              [this, seen] { return version_ != *seen || closed_; });
  }
}

}  // namespace platform::async::detail
