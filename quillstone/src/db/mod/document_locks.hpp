// DocumentLocks: one asynchronous mutex per document, made on first use and dropped when
// the document is deleted. A taker keeps its own handle, so removing the entry never
// disturbs a holder or a waiter. Only append-if-not-contains takes these locks.
//
// Thread-safety: sharded locks, each held for one map access only (never while waiting).
#pragma once

#include "quillstone/src/db/entry_kind.hpp"
#include "quillstone/src/db/mod/sharded_by_id.hpp"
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
  struct Shard {
    mutable std::mutex mutex;
    std::unordered_map<EntryId, std::shared_ptr<platform::async::AsyncMutex>> locks;
  };
  ShardedById<Shard, 16> shards_;
};

}  // namespace quillstone::db
