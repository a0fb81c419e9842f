/*
 * Keeps one watch-channel sender per entry id, spread over shards chosen by id, with a shared
 * mutex per shard. sender_for creates the sender under an exclusive lock if missing. notify bumps
 * its counter under a shared lock, and remove drops it.
 */
#include "quillstone/src/db/mod/change_watchers.hpp"

#include <mutex>

namespace quillstone::db {

ChangeSender ChangeWatchers::sender_for(EntryId id) {
  auto& s = shards_.of(id);
  std::unique_lock lock(s.mutex);
  auto it = s.senders.find(id);
  if (it == s.senders.end()) {
    // The channel's own first receiver is dropped at once: a fresh entry has no receiver.
    auto [tx, rx] = platform::async::watch_channel<std::uint64_t>(std::uint64_t{0});
    it = s.senders.emplace(id, std::move(tx)).first;
  }
  return it->second;
}

void ChangeWatchers::notify(EntryId id) {
  auto& s = shards_.of(id);
  std::shared_lock lock(s.mutex);
  auto it = s.senders.find(id);
  if (it == s.senders.end()) return;
  // Each notify raises the counter by one so waiting receivers see a change. Notifying an id that
  // sender_for never created does nothing.
  it->second.send_modify([](std::uint64_t& v) { ++v; });
}

void ChangeWatchers::remove(EntryId id) {
  auto& s = shards_.of(id);
  std::unique_lock lock(s.mutex);
  s.senders.erase(id);
}

bool ChangeWatchers::contains(EntryId id) const {
  const auto& s = shards_.of(id);
  std::shared_lock lock(s.mutex);
  return s.senders.contains(id);
}

}  // namespace quillstone::db
