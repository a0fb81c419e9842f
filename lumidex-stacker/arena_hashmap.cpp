/*
 * Implements the out-of-line parts of `SharedArenaHashMap`: sizing, doubling, lookup of a value's
 * address, and table-order iteration. Every entry sits in the arena as a u16 key length, the key
 * bytes, then the value. A value's address is therefore the entry address plus 2 plus the key
 * length.
 */
#include "lumidex-stacker/arena_hashmap.hpp"

#include <algorithm>
#include <cstdio>

namespace lumidex::stacker {

SharedArenaHashMap SharedArenaHashMap::with_capacity(std::size_t n) {
  if (n == 0) {
    std::fprintf(stderr, "assertion failed: capacity > 0\n");
    std::abort();
  }
  std::size_t cap = 1;
  while (cap * 2 <= n) cap *= 2;
  return SharedArenaHashMap(cap);
}

void SharedArenaHashMap::resize() {
  // A default map of 4 buckets grows to 8, then 16, and so on.
  const std::size_t new_cap = std::max<std::size_t>(8, table_.size() * 2);
  std::vector<Bucket> fresh(new_cap);
  const std::size_t new_mask = new_cap - 1;
  for (const Bucket& bk : table_) {
    if (bk.addr == kNullAddr) continue;
    // Reinserts using the stored hash, so the arena is not read. Probing starts at hash + 1, as in
    // `probe`.
    std::size_t b = (static_cast<std::size_t>(bk.hash) + 1) & new_mask;
    while (fresh[b].addr != kNullAddr) b = (b + 1) & new_mask;
    fresh[b] = bk;
  }
  table_ = std::move(fresh);
  mask_ = new_mask;
}

std::optional<Addr> SharedArenaHashMap::value_addr(const MemoryArena& arena, common::Bytes key) const {
  // Cut the same way as on insert, so a long key finds its truncated entry.
  key = capped(key);
  const std::uint32_t hash = murmurhash2(key.data(), key.size());
  const std::size_t b = probe(arena, key, hash);
  if (table_[b].addr == kNullAddr) return std::nullopt;
  return table_[b].addr + 2 + static_cast<Addr>(key.size());
}

std::optional<std::pair<common::Bytes, Addr>> SharedArenaHashMap::Iterator::next() {
  // Skips empty buckets. After the last bucket every call returns nullopt.
  while (bucket_ < map_->table_.size()) {
    const Bucket& bk = map_->table_[bucket_++];
    if (bk.addr == kNullAddr) continue;
    const auto len = arena_->read<std::uint16_t>(bk.addr);
    return std::make_pair(arena_->slice(bk.addr + 2, len), bk.addr + 2 + static_cast<Addr>(len));
  }
  return std::nullopt;
}

}  // namespace lumidex::stacker
