// DocumentLocks: one asynchronous mutex per document, made on first use and dropped when
// the document is deleted. A taker keeps its own handle, so removing the entry never
// disturbs a holder or a waiter. Only append-if-not-contains takes these locks.
//
// Thread-safety: sharded locks, each held for one map access only (never while waiting).
#pragma once

#include "quillstone/src/db/entry_kind.hpp"
#include "platform/async/async_mutex.hpp"

#include <array>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace quillstone::db {

class DocumentLocks {
 public:
  std::shared_ptr<platform::async::AsyncMutex> lock_for(EntryId id);
  void remove(EntryId id);
  bool contains(EntryId id) const;

 private:
  static constexpr std::size_t kShards = 16;
  struct Shard {
    mutable std::mutex mutex;
    std::unordered_map<EntryId, std::shared_ptr<platform::async::AsyncMutex>> locks;
  };
  Shard& shard(EntryId id) const;
  mutable std::array<Shard, kShards> shards_;
};

}  // namespace quillstone::db
