/*
 * Hands out one shared asynchronous mutex per document id, made under that id's shard lock on
 * first request, and erases it on remove.
 */
#include "quillstone/src/db/mod/document_locks.hpp"

namespace quillstone::db {

std::shared_ptr<platform::async::AsyncMutex> DocumentLocks::lock_for(EntryId id) {
  auto& s = shards_.of(id);
  std::lock_guard lock(s.mutex);
  // operator[] inserts an empty pointer for a new id, which the next line fills.
  auto& slot = s.locks[id];
  if (!slot) slot = std::make_shared<platform::async::AsyncMutex>();
  return slot;
}

void DocumentLocks::remove(EntryId id) {
  auto& s = shards_.of(id);
  std::lock_guard lock(s.mutex);
  s.locks.erase(id);
}

bool DocumentLocks::contains(EntryId id) const {
  auto& s = shards_.of(id);
  std::lock_guard lock(s.mutex);
  return s.locks.contains(id);
}

}  // namespace quillstone::db
