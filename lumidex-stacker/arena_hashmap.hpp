// `SharedArenaHashMap`: an open-addressing hash map from byte strings to fixed-size values
// whose entries (u16 key length, key, value) live in a `MemoryArena` that every operation is
// given, so one arena can serve several maps. Buckets are (entry Addr, 32-bit MurmurHash2
// of the key); probing is linear from hash + 1; the table is kept at most half full and
// doubles when needed. Keys are cut to 65,535 bytes. Entries never move; values are
// updated in place. `ArenaHashMap` is the same map owning its own arena.
// Used by one thread at a time; no locking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "lumidex-common/bytes.hpp"
#include "lumidex-stacker/memory_arena.hpp"
#include "lumidex-stacker/murmurhash2.hpp"

namespace lumidex::stacker {

inline constexpr std::size_t kMaxKeyLen = 65535;

class SharedArenaHashMap {
 public:
  struct Bucket {
    Addr addr = kNullAddr;
    std::uint32_t hash = 0;
  };

  // 4 empty buckets.
  SharedArenaHashMap() : SharedArenaHashMap(4) {}
  // The largest power of two not above n buckets; n must be at least 1.
  static SharedArenaHashMap with_capacity(std::size_t n);

  // Finds `key` or inserts it: `updater(std::optional<V>)` gets the stored value (or none
  // for a new key, before the entry is allocated) and returns the value to store.
  template <typename V, typename F>
  void mutate_or_create(MemoryArena& arena, common::Bytes key, F&& updater);
  template <typename V>
  std::optional<V> get(const MemoryArena& arena, common::Bytes key) const;
  // The Addr of the key's value, if present.
  std::optional<Addr> value_addr(const MemoryArena& arena, common::Bytes key) const;

  // Doubles the table (at least 8 buckets), replacing every entry by its stored hash.
  void resize();

  std::size_t capacity() const { return table_.size(); }
  std::size_t len() const { return len_; }
  bool is_empty() const { return len_ == 0; }
  std::size_t mem_usage() const { return table_.size() * sizeof(Bucket); }

  // Iteration in table order: (key bytes, value Addr) per entry.
  class Iterator {
   public:
    Iterator(const SharedArenaHashMap& map, const MemoryArena& arena) : map_(&map), arena_(&arena) {}
    std::optional<std::pair<common::Bytes, Addr>> next();

   private:
    const SharedArenaHashMap* map_;
    const MemoryArena* arena_;
    std::size_t bucket_ = 0;
  };
  Iterator iter(const MemoryArena& arena) const { return Iterator(*this, arena); }

 private:
  explicit SharedArenaHashMap(std::size_t capacity) : table_(capacity), mask_(capacity - 1) {}
  static common::Bytes capped(common::Bytes key) {
    return key.size() > kMaxKeyLen ? key.first(kMaxKeyLen) : key;
  }
  static bool key_matches(const MemoryArena& arena, Addr entry, common::Bytes key) {
    const auto len = arena.read<std::uint16_t>(entry);
    if (len != key.size()) return false;
    return key.empty() || std::memcmp(arena.ptr(entry + 2), key.data(), key.size()) == 0;
  }
  // The bucket of an existing key, or the empty bucket where it would go.
  std::size_t probe(const MemoryArena& arena, common::Bytes key, std::uint32_t hash) const {
    std::size_t b = (static_cast<std::size_t>(hash) + 1) & mask_;
    while (true) {
      const Bucket& bk = table_[b];
      if (bk.addr == kNullAddr) return b;
      if (bk.hash == hash && key_matches(arena, bk.addr, key)) return b;
      b = (b + 1) & mask_;
    }
  }

  std::vector<Bucket> table_;
  std::size_t mask_;
  std::size_t len_ = 0;
};

template <typename V, typename F>
void SharedArenaHashMap::mutate_or_create(MemoryArena& arena, common::Bytes key, F&& updater) {
  static_assert(std::is_trivially_copyable_v<V>, "arena values are plain byte copies");
  if (2 * len_ >= table_.size()) resize();
  key = capped(key);
  const std::uint32_t hash = murmurhash2(key.data(), key.size());
  const std::size_t b = probe(arena, key, hash);
  if (table_[b].addr == kNullAddr) {
    const V value = updater(std::optional<V>());
    const Addr entry = arena.allocate(2 + key.size() + sizeof(V));
    arena.write<std::uint16_t>(entry, static_cast<std::uint16_t>(key.size()));
    arena.write_bytes(entry + 2, key);
    arena.write<V>(entry + 2 + static_cast<Addr>(key.size()), value);
    table_[b] = Bucket{entry, hash};
    ++len_;
    return;
  }
  const Addr value_at = table_[b].addr + 2 + static_cast<Addr>(key.size());
  const V value = updater(std::optional<V>(arena.read<V>(value_at)));
  arena.write<V>(value_at, value);
}

template <typename V>
std::optional<V> SharedArenaHashMap::get(const MemoryArena& arena, common::Bytes key) const {
  static_assert(std::is_trivially_copyable_v<V>);
  auto at = value_addr(arena, key);
  if (!at) return std::nullopt;
  return arena.read<V>(*at);
}

class ArenaHashMap {
 public:
  ArenaHashMap() = default;
  // With the largest power of two not above n buckets (n >= 1).
  static ArenaHashMap with_capacity(std::size_t n) {
    ArenaHashMap m;
    m.map_ = SharedArenaHashMap::with_capacity(n);
    return m;
  }

  template <typename V, typename F>
  void mutate_or_create(common::Bytes key, F&& updater) {
    map_.template mutate_or_create<V>(arena_, key, std::forward<F>(updater));
  }
  template <typename V>
  std::optional<V> get(common::Bytes key) const {
    return map_.template get<V>(arena_, key);
  }
  std::optional<Addr> value_addr(common::Bytes key) const { return map_.value_addr(arena_, key); }
  SharedArenaHashMap::Iterator iter() const { return map_.iter(arena_); }

  std::size_t capacity() const { return map_.capacity(); }
  std::size_t len() const { return map_.len(); }
  bool is_empty() const { return map_.is_empty(); }
  // Table plus arena.
  std::size_t mem_usage() const { return map_.mem_usage() + arena_.mem_usage(); }
  MemoryArena& arena() { return arena_; }
  const MemoryArena& arena() const { return arena_; }
  SharedArenaHashMap& map() { return map_; }
  const SharedArenaHashMap& map() const { return map_; }

 private:
  SharedArenaHashMap map_;
  MemoryArena arena_;
};

}  // namespace lumidex::stacker
