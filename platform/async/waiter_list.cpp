/*
 * Implements WaiterList, a FIFO of pending waits, each tagged with an id that is never reused. The
 * owner removes waits with pop_front or take_all, and a cancellation removes one by its id. Every
 * completion is posted to the waiter's executor.
 */
#include "platform/async/waiter_list.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>

namespace platform::async::detail {

namespace asio = boost::asio;

void complete(PendingWait wait, boost::system::error_code ec) {
  // Copies the executor first: wait.work is moved into the lambda in the same call, and argument
  // order is unspecified.
  auto ex = wait.work;
  asio::post(ex, [h = std::move(wait.handler), work = std::move(wait.work), ec]() mutable {
    // Clears the slot before invoking so a later cancellation signal finds no handler for this
    // finished wait.
    asio::get_associated_cancellation_slot(h).clear();
    std::move(h)(ec);
  });
}

void WaiterList::add(PendingWait wait, std::shared_ptr<void> owner, std::mutex* mutex) {
  const std::uint64_t id = next_id_++;
  auto slot = asio::get_associated_cancellation_slot(wait.handler);
  entries_.push_back(Entry{id, std::move(wait)});
  if (slot.is_connected()) {
    // The cancellation handler takes the owner's mutex and looks the entry up by id. If pop_front
    // or take_all has already removed it, take returns nullopt and nothing completes twice.
    slot.assign([owner = std::move(owner), mutex, list = this, id](asio::cancellation_type type) {
      if (type == asio::cancellation_type::none) return;
      std::optional<PendingWait> wait;
      {
        std::lock_guard lock(*mutex);
        wait = list->take(id);
      }
      if (wait) complete(std::move(*wait), asio::error::operation_aborted);
    });
  }
}

std::optional<PendingWait> WaiterList::take(std::uint64_t id) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->id == id) {
      PendingWait wait = std::move(it->wait);
      entries_.erase(it);
      return wait;
    }
  }
  return std::nullopt;
}

std::optional<PendingWait> WaiterList::pop_front() {
  if (entries_.empty()) return std::nullopt;
  PendingWait wait = std::move(entries_.front().wait);
  entries_.pop_front();
  return wait;
}

std::vector<PendingWait> WaiterList::take_all() {
  std::vector<PendingWait> all;
  all.reserve(entries_.size());
  for (auto& e : entries_) all.push_back(std::move(e.wait));
  entries_.clear();
  return all;
}

}  // namespace platform::async::detail
