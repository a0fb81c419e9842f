// A single-slot watch channel: the latest value, a version and a closed mark.
//
//   auto [tx, rx] = platform::async::watch_channel<std::uint64_t>(0);
//   tx.send_modify([](std::uint64_t& v) { ++v; });   // accepted only while a receiver exists
//   if (co_await rx.changed() == WatchStatus::Changed) { auto v = rx.borrow(); }
//   auto rx2 = tx.subscribe();                       // has seen the current version
//
// Rules:
//   - a send is accepted only while at least one receiver exists; an accepted send stores
//     the value, advances the version by one and wakes every waiting receiver; a send with
//     no receiver is dropped (value and version stay);
//   - each receiver remembers the version it has seen (the current one when it was made);
//     `changed()` completes with Changed as soon as the version differs and records it,
//     with Closed when the version is unchanged and the last sender is gone; a pending
//     unseen version is reported before Closed; several sends between two checks are one
//     change;
//   - the channel closes when the last sender is dropped; it never reopens.
// A `changed()` wait that asio cancels (a lost race) throws `boost::system::system_error`
// (operation_aborted) and leaves the receiver as it was.
//
// A pending wait counts as outstanding work of its executor, as a pending timer does:
// `run()` does not return while it waits.
//
// Thread-safety: senders and receivers may be used from any thread; one receiver object
// must not be awaited by two coroutines at once (clone it instead).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include <boost/asio/awaitable.hpp>

namespace platform::async {

enum class WatchStatus { Changed, Closed };

namespace detail {
// The untyped part of a watch channel: counts, version, closed mark and waiters.
class WatchCore {
 public:
  WatchCore();
  ~WatchCore();
  WatchCore(const WatchCore&) = delete;
  WatchCore& operator=(const WatchCore&) = delete;

  std::mutex& mutex() noexcept { return mutex_; }
  // All below with mutex() held.
  std::uint64_t version() const noexcept { return version_; }
  std::size_t receivers() const noexcept { return receivers_; }
  std::size_t senders() const noexcept { return senders_; }
  bool closed() const noexcept { return closed_; }
  void add_receiver() noexcept { ++receivers_; }
  void remove_receiver() noexcept { --receivers_; }
  void add_sender() noexcept { ++senders_; }
  // Advances the version and wakes every waiter (call after storing the value).
  void advance_and_wake();
  // Drops a sender; closes the channel and wakes every waiter when it was the last.
  void remove_sender();

  // Waits until version() != *seen (then records it) or the channel is closed.
  boost::asio::awaitable<WatchStatus> wait_changed(std::uint64_t* seen);

  struct Waiters;

 private:
  std::mutex mutex_;
  std::uint64_t version_ = 0;
  std::size_t receivers_ = 0;
  std::size_t senders_ = 0;
  bool closed_ = false;
  std::unique_ptr<Waiters> waiters_;
};

template <class T>
struct WatchShared {
  template <class U>
  explicit WatchShared(U&& initial) : value(std::forward<U>(initial)) {}
  WatchCore core;
  T value;  // guarded by core.mutex()
};
}  // namespace detail

template <class T>
class WatchReceiver;

template <class T>
class WatchSender {
 public:
  WatchSender(const WatchSender& other) : shared_(other.shared_) {
    std::lock_guard lock(shared_->core.mutex());
    shared_->core.add_sender();
  }
  WatchSender(WatchSender&& other) noexcept = default;
  WatchSender& operator=(WatchSender other) noexcept {
    std::swap(shared_, other.shared_);
    return *this;
  }
  ~WatchSender() {
    if (!shared_) return;
    std::lock_guard lock(shared_->core.mutex());
    shared_->core.remove_sender();
  }

  // Stores `value` when a receiver exists; returns whether the send was accepted.
  bool send(T value) {
    return send_modify([&](T& slot) { slot = std::move(value); });
  }
  // Applies `modify` to the stored value when a receiver exists (atomically with the
  // version step); returns whether the send was accepted.
  template <class F>
  bool send_modify(F&& modify) {
    std::lock_guard lock(shared_->core.mutex());
    if (shared_->core.receivers() == 0) return false;
    std::forward<F>(modify)(shared_->value);
    shared_->core.advance_and_wake();
    return true;
  }
  T borrow() const {
    std::lock_guard lock(shared_->core.mutex());
    return shared_->value;
  }
  std::size_t receiver_count() const {
    std::lock_guard lock(shared_->core.mutex());
    return shared_->core.receivers();
  }
  // A new receiver that has seen the current version.
  WatchReceiver<T> subscribe() const { return WatchReceiver<T>(shared_); }

 private:
  template <class U, class V>
  friend std::pair<WatchSender<U>, WatchReceiver<U>> watch_channel(V&& initial);
  explicit WatchSender(std::shared_ptr<detail::WatchShared<T>> shared) : shared_(std::move(shared)) {
    shared_->core.add_sender();
  }
  std::shared_ptr<detail::WatchShared<T>> shared_;
};

template <class T>
class WatchReceiver {
 public:
  // A clone remembers the same seen version.
  WatchReceiver(const WatchReceiver& other) : shared_(other.shared_) {
    std::lock_guard lock(shared_->core.mutex());
    shared_->core.add_receiver();
    seen_ = other.seen_;
  }
  WatchReceiver(WatchReceiver&& other) noexcept : shared_(std::move(other.shared_)), seen_(other.seen_) {}
  WatchReceiver& operator=(WatchReceiver other) noexcept {
    std::swap(shared_, other.shared_);
    std::swap(seen_, other.seen_);
    return *this;
  }
  ~WatchReceiver() {
    if (!shared_) return;
    std::lock_guard lock(shared_->core.mutex());
    shared_->core.remove_receiver();
  }

  // Waits for a version this receiver has not seen, or for the channel to close. The
  // receiver must outlive the wait.
  boost::asio::awaitable<WatchStatus> changed() { return shared_->core.wait_changed(&seen_); }
  // True when a version is pending that this receiver has not seen.
  bool has_changed() const {
    std::lock_guard lock(shared_->core.mutex());
    return shared_->core.version() != seen_;
  }
  T borrow() const {
    std::lock_guard lock(shared_->core.mutex());
    return shared_->value;
  }
  // The value, marking the current version as seen.
  T borrow_and_update() {
    std::lock_guard lock(shared_->core.mutex());
    seen_ = shared_->core.version();
    return shared_->value;
  }
  bool is_closed() const {
    std::lock_guard lock(shared_->core.mutex());
    return shared_->core.closed();
  }

 private:
  friend class WatchSender<T>;
  template <class U, class V>
  friend std::pair<WatchSender<U>, WatchReceiver<U>> watch_channel(V&& initial);
  explicit WatchReceiver(std::shared_ptr<detail::WatchShared<T>> shared) : shared_(std::move(shared)) {
    std::lock_guard lock(shared_->core.mutex());
    shared_->core.add_receiver();
    seen_ = shared_->core.version();
  }
  std::shared_ptr<detail::WatchShared<T>> shared_;
  std::uint64_t seen_ = 0;
};

template <class T, class V>
std::pair<WatchSender<T>, WatchReceiver<T>> watch_channel(V&& initial) {
  auto shared = std::make_shared<detail::WatchShared<T>>(std::forward<V>(initial));
  WatchSender<T> tx(shared);
  WatchReceiver<T> rx(std::move(shared));
  return {std::move(tx), std::move(rx)};
}

}  // namespace platform::async
