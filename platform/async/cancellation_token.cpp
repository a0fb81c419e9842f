/*
 * Keeps cancellation as a tree of shared states: every token copy points at one State, and
 * child_token records the child's State as a weak entry in its parent. cancel walks that tree from
 * one state, setting each flag once under the state's mutex while taking its waiters and children,
 * then wakes the waiters and descends outside the lock. cancelled() queues a wait on the waiter
 * list unless the flag is already set. Parents are never reached from children.
 */
#include "platform/async/cancellation_token.hpp"

#include <atomic>
#include <mutex>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "platform/async/waiter_list.hpp"

namespace platform::async {

namespace asio = boost::asio;

struct CancellationToken::State : std::enable_shared_from_this<CancellationToken::State> {
  std::mutex mutex;
  std::atomic<bool> cancelled{false};
  detail::WaiterList waiters;
  // Weak, so a parent keeps no child alive; expired entries are only removed by child_token's
  // pruning.
  std::vector<std::weak_ptr<State>> children;  // guarded by mutex
  // Size at which child_token prunes; afterwards twice the survivors, at least 8: 8 entries with 5
  // expired leave 3 and prune_at stays max(8, 6) = 8, while 10 survivors give 20.
  std::size_t prune_at = 8;
};

namespace {
void cancel_state(const std::shared_ptr<CancellationToken::State>& root) {
  // Iterative over the tree, so deep chains of children cannot exhaust the stack.
  std::vector<std::shared_ptr<CancellationToken::State>> pending{root};
  while (!pending.empty()) {
    auto state = std::move(pending.back());
    pending.pop_back();
    std::vector<detail::PendingWait> waits;
    std::vector<std::weak_ptr<CancellationToken::State>> children;
    {
      std::lock_guard lock(state->mutex);
      // A state already cancelled, by a duplicate or concurrent cancel, has emptied its lists, so
      // it is skipped.
      if (state->cancelled.exchange(true)) continue;
      waits = state->waiters.take_all();
      children.swap(state->children);
    }
    // Runs after the lock is released, so no waiter completion or child's cancel happens under
    // this state's mutex.
    for (auto& w : waits) detail::complete(std::move(w), {});
    for (auto& c : children) {
      if (auto child = c.lock()) pending.push_back(std::move(child));
    }
  }
}

// Takes a plain pointer (see waiter_list.hpp): the caller's frame keeps the state alive.
asio::awaitable<void> wait_cancelled(CancellationToken::State* state) {
  if (state->cancelled.load(std::memory_order_acquire)) co_return;
  co_await detail::wait_until_ready(&state->mutex, &state->waiters, state,
                                    [state] { return state->cancelled.load(std::memory_order_relaxed); });
}
}  // namespace

CancellationToken::CancellationToken() : state_(std::make_shared<State>()) {}

void CancellationToken::cancel() const { cancel_state(state_); }

bool CancellationToken::is_cancelled() const noexcept { return state_->cancelled.load(std::memory_order_acquire); }

CancellationToken CancellationToken::child_token() const {
  auto child = std::make_shared<State>();
  {
    std::lock_guard lock(state_->mutex);
    // The flag check under the same mutex as cancel_state's exchange means the child either gets
    // in before the list is swapped out, so it is cancelled with it, or sees the flag.
    if (!state_->cancelled.load(std::memory_order_relaxed)) {
      auto& children = state_->children;
      if (children.size() >= state_->prune_at) {
        std::erase_if(children, [](const std::weak_ptr<State>& w) { return w.expired(); });
        state_->prune_at = std::max<std::size_t>(8, children.size() * 2);
      }
      children.push_back(child);
      return CancellationToken(std::move(child));
    }
  }
  // Parent already cancelled: the child is not registered and starts cancelled.
  child->cancelled.store(true);
  return CancellationToken(std::move(child));
}

asio::awaitable<void> CancellationToken::cancelled() const {
  auto state = state_;  // this frame keeps the state alive while the wait is queued
  co_await wait_cancelled(state.get());
}

}  // namespace platform::async
