// `FutureResult`: the pending result of a task that runs on one of the engine's background
// threads, and `ResultSender`, the task's end of the one-shot channel. A task that ends
// without sending (its sender is dropped, also when the task failed with an exception) makes
// the waiter receive SystemError with the future's fixed message, never a hang.
// A sender and its future may live on different threads; each is used by one thread.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "lumidex-common/engine_error.hpp"

namespace lumidex::core {

namespace detail {

template <typename T>
struct OneShot {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<common::EngineResult<T>> value;
  bool sender_gone = false;
};

}  // namespace detail

template <typename T>
class ResultSender {
 public:
  ResultSender() = default;
  explicit ResultSender(std::shared_ptr<detail::OneShot<T>> state) : state_(std::move(state)) {}
  ResultSender(ResultSender&& other) noexcept : state_(std::move(other.state_)) {}
  ResultSender& operator=(ResultSender&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~ResultSender() { close(); }

  // Sends the result; a second send is ignored. Returns false when there is no channel.
  bool send(common::EngineResult<T> result) {
    if (!state_) return false;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->value) state_->value.emplace(std::move(result));
      state_->sender_gone = true;
    }
    state_->cv.notify_all();
    state_.reset();
    return true;
  }

 private:
  void close() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->sender_gone = true;
    }
    state_->cv.notify_all();
    state_.reset();
  }

  std::shared_ptr<detail::OneShot<T>> state_;
};

template <typename T>
class FutureResult {
 public:
  // A future that failed before its task could be scheduled.
  static FutureResult failed(common::EngineError error) {
    FutureResult f;
    f.error_.emplace(std::move(error));
    return f;
  }
  // A future in progress and the sender its task answers through; `message` is reported
  // when the sender goes away without answering.
  static std::pair<FutureResult, ResultSender<T>> create(std::string message) {
    auto state = std::make_shared<detail::OneShot<T>>();
    FutureResult f;
    f.state_ = state;
    f.message_ = std::move(message);
    return {std::move(f), ResultSender<T>(std::move(state))};
  }

  // Blocks until the result is there. Consumes the future.
  common::EngineResult<T> wait() && {
    if (error_) return common::fail(std::move(*error_));
    if (!state_) return common::fail(common::EngineError::system_error(message_));
    std::unique_lock lock(state_->mutex);
    state_->cv.wait(lock, [&] { return state_->value.has_value() || state_->sender_gone; });
    if (state_->value) return std::move(*state_->value);
    return common::fail(common::EngineError::system_error(message_));
  }

 private:
  std::optional<common::EngineError> error_;
  std::shared_ptr<detail::OneShot<T>> state_;
  std::string message_;
};

// Waits for the future (free-function form).
template <typename T>
common::EngineResult<T> future_result_wait(FutureResult<T> future) {
  return std::move(future).wait();
}

}  // namespace lumidex::core
