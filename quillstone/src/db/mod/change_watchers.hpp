// ChangeWatchers: one change-counter watch channel per document that somebody waits on or
// follows. An entry is made by the first wait or subscription, bumped by every change
// notification and removed when the document is deleted, which drops the map's sender (the
// channel closes once no running wait holds a sender of its own). Notifying a document
// without an entry does nothing and creates nothing.
//
// Thread-safety: sharded reader-writer locks, each held for one map access only.
#pragma once

#include "quillstone/src/db/entry_kind.hpp"
#include "quillstone/src/db/mod/sharded_by_id.hpp"
#include "platform/async/watch.hpp"

#include <array>
#include <cstdint>
#include <shared_mutex>
#include <unordered_map>

namespace quillstone::db {

using ChangeSender = platform::async::WatchSender<std::uint64_t>;
using ChangeReceiver = platform::async::WatchReceiver<std::uint64_t>;

class ChangeWatchers {
 public:
  // A clone of the document's sender, the entry made (counter 0, no receiver) when missing.
  ChangeSender sender_for(EntryId id);
  // Sends counter + 1 (wrapping) when the document has an entry; dropped without receivers.
  void notify(EntryId id);
  // Removes the entry (and the map's sender) when there is one.
  void remove(EntryId id);
  bool contains(EntryId id) const;

 private:
  struct Shard {
    mutable std::shared_mutex mutex;
    std::unordered_map<EntryId, ChangeSender> senders;
  };
  ShardedById<Shard, 16> shards_;
};

}  // namespace quillstone::db
