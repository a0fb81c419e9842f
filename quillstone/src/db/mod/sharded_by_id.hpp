// ShardedById: a fixed array of N shards, one picked for each document id by its hash, so
// that work on different documents rarely shares a shard.
//
// Thread-safety: the array never changes; each shard guards itself.
#pragma once

#include "quillstone/src/db/entry_kind.hpp"

#include <array>
#include <cstddef>
#include <functional>

namespace quillstone::db {

template <class Shard, std::size_t N>
class ShardedById {
 public:
  Shard& of(EntryId id) { return shards_[std::hash<EntryId>{}(id) % N]; }
  const Shard& of(EntryId id) const { return shards_[std::hash<EntryId>{}(id) % N]; }

 private:
  std::array<Shard, N> shards_;
};

}  // namespace quillstone::db
