#include "platform/async/async_mutex.hpp"

#include <mutex>

#include <boost/asio/awaitable.hpp>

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
  co_await detail::wait_until_ready(&state->mutex, &state->waiters, state, [state] {
    if (state->locked) return false;
    state->locked = true;
    return true;
  });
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
