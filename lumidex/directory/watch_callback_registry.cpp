#include "lumidex/directory/watch_callback_registry.hpp"

#include "lumidex/core/engine_log.hpp"
#include "lumidex/core/thread.hpp"

namespace lumidex::directory {

WatchGuard WatchCallbackRegistry::subscribe(WatchCallback callback) {
  auto cell = std::make_shared<const WatchCallback>(std::move(callback));
  std::lock_guard lock(mutex_);
  callbacks_.push_back(cell);
  return WatchGuard(std::move(cell));
}

std::size_t WatchCallbackRegistry::size() const {
  std::lock_guard lock(mutex_);
  return callbacks_.size();
}

core::FutureResult<void> WatchCallbackRegistry::broadcast() {
  std::vector<std::shared_ptr<const WatchCallback>> live;
  {
    std::lock_guard lock(mutex_);
    std::size_t i = 0;
    while (i < callbacks_.size()) {
      if (auto cb = callbacks_[i].lock()) {
        live.push_back(std::move(cb));
        ++i;
      } else {
        callbacks_[i] = std::move(callbacks_.back());
        callbacks_.pop_back();
      }
    }
  }
  auto [future, sender] = core::FutureResult<void>::create("One of the callback panicked.");
  if (live.empty()) {
    sender.send({});
    return std::move(future);
  }
  // The sender travels with the thread's function: if a callback throws, the function is
  // destroyed unsent and the waiter gets the fixed message.
  auto shared_sender = std::make_shared<core::ResultSender<void>>(std::move(sender));
  auto thread = core::spawn_thread("watch-callbacks", [live = std::move(live), shared_sender]() mutable {
    // No strong reference may outlive the broadcast that the waiter sees end, whether the
    // callbacks return or one of them throws (the sender then goes unsent).
    try {
      for (const auto& cb : live) (*cb)();
    } catch (...) {
      live.clear();
      throw;
    }
    live.clear();
    shared_sender->send({});
  });
  if (!thread) {
    core::engine_log(core::LogLevel::Error, "lumidex::directory::watch_event_router",
                     "Failed to spawn thread to call watch callbacks. Cause: " + thread.error().to_string());
  } else {
    thread->detach();
  }
  return std::move(future);
}

}  // namespace lumidex::directory
