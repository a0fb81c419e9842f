#include "platform/async/async_mutex.hpp"

#include <mutex>

#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/async/waiter_list.hpp"

namespace platform::async {

namespace asio = boost::asio;

// Invariant: waiters is non-empty only while locked (release hands the lock over).
struct AsyncMutex::State : std::enable_shared_from_this<AsyncMutex::State> {
  std::mutex mutex;
  bool locked = false;
  detail::WaiterList waiters;
};

namespace {
void release(const std::shared_ptr<AsyncMutex::State>& state) {
  std::optional<detail::PendingWait> next;
  {
    std::lock_guard lock(state->mutex);
    next = state->waiters.pop_front();
    if (!next) state->locked = false;  // else the lock passes to `next` as it is
  }
  if (next) detail::complete(std::move(*next), {});
}

// Takes a plain pointer (see waiter_list.hpp): the caller's frame keeps the state alive.
asio::awaitable<void> acquire(AsyncMutex::State* state) {
  {
    std::lock_guard lock(state->mutex);
    if (!state->locked) {
      state->locked = true;
      co_return;
    }
  }
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(boost::system::error_code)>(
      [state](auto handler) {
        std::unique_lock lock(state->mutex);
        if (!state->locked) {
          state->locked = true;
          lock.unlock();
          detail::complete(detail::make_pending(std::move(handler)), {});
          return;
        }
        state->waiters.add(detail::make_pending(std::move(handler)), state->shared_from_this(), &state->mutex);
      },
      asio::use_awaitable);
}
}  // namespace

AsyncMutex::AsyncMutex() : state_(std::make_shared<State>()) {}

asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
  auto state = state_;
  co_await acquire(state.get());
  co_return Guard(std::move(state));
}

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
  std::lock_guard lock(state_->mutex);
  if (state_->locked) return std::nullopt;
  state_->locked = true;
  return Guard(state_);
}

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    unlock();
    state_ = std::move(other.state_);
  }
  return *this;
}

AsyncMutex::Guard::~Guard() { unlock(); }

void AsyncMutex::Guard::unlock() {
  if (auto state = std::move(state_)) release(state);
}

}  // namespace platform::async
