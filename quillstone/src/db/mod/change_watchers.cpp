#include "quillstone/src/db/mod/change_watchers.hpp"

#include <functional>
#include <mutex>

namespace quillstone::db {

ChangeWatchers::Shard& ChangeWatchers::shard(EntryId id) { return shards_[std::hash<EntryId>{}(id) % kShards]; }
const ChangeWatchers::Shard& ChangeWatchers::shard(EntryId id) const {
  return shards_[std::hash<EntryId>{}(id) % kShards];
}

ChangeSender ChangeWatchers::sender_for(EntryId id) {
  auto& s = shard(id);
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
  auto& s = shard(id);
  std::shared_lock lock(s.mutex);
  auto it = s.senders.find(id);
  if (it == s.senders.end()) return;
  it->second.send_modify([](std::uint64_t& v) { ++v; });
}

void ChangeWatchers::remove(EntryId id) {
  auto& s = shard(id);
  std::unique_lock lock(s.mutex);
  s.senders.erase(id);
}

bool ChangeWatchers::contains(EntryId id) const {
  const auto& s = shard(id);
  std::shared_lock lock(s.mutex);
  return s.senders.contains(id);
}

}  // namespace quillstone::db
