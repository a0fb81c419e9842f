/*
 * Tests arena paging and addressing, the hash map's growth rule, capacity rounding, key cutting,
 * hash-collision handling and mixed value sizes, and the block list's linking. It also tests the
 * arena page limit and the zero-capacity check through death tests.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <unordered_map>

#include "lumidex-stacker/arena_hashmap.hpp"
#include "lumidex-stacker/block_list.hpp"
#include "lumidex-stacker/memory_arena.hpp"

using namespace lumidex::stacker;
using lumidex::common::as_bytes;
using lumidex::common::Bytes;
using lumidex::common::ByteVec;

namespace {

TEST(MemoryArena, PagesAndAddresses) {
  MemoryArena arena;
  EXPECT_EQ(arena.num_pages(), 1u);
  // A full-page request fits the empty first page exactly, and the next byte opens page 1.
  EXPECT_EQ(arena.allocate(kPageSize), 0u);
  EXPECT_EQ(arena.allocate(1), 0x00100000u);

  MemoryArena other;
  other.allocate(kPageSize - 100);
  // 101 bytes do not fit in the 100 left, so they start page 1.
  const Addr next = other.allocate(101);
  EXPECT_EQ(next, 1u << 20) << "100 spare bytes stay unused";
  // Exactly fills page 1 after the earlier 101 bytes.
  EXPECT_EQ(other.allocate(kPageSize - 101), (1u << 20) + 101);
  EXPECT_EQ(other.mem_usage(), 2 * kPageSize);

  const Addr a = arena.allocate(8);
  EXPECT_EQ(arena.read<std::uint64_t>(a), 0u) << "pages are zero-filled";
  arena.write<std::uint64_t>(a, 0x1122334455667788ull);
  EXPECT_EQ(arena.read<std::uint64_t>(a), 0x1122334455667788ull);
}

TEST(MemoryArenaDeath, PageLimitIsAnInvariant) {
  EXPECT_DEATH(
      {
        MemoryArena arena;
        for (std::size_t i = 0; i < kMaxPages; ++i) arena.add_page(kPageSize);
      },
      "page_id < 4096");
}

struct Counter {
  std::uint32_t count;
  std::uint32_t first_seen;
};

TEST(ArenaHashMap, GrowthBeforeInsertAndOnExistingKeys) {
  SharedArenaHashMap map;
  MemoryArena arena;
  auto bump = [&](std::string_view key) {
    map.mutate_or_create<std::uint32_t>(arena, as_bytes(key), [](std::optional<std::uint32_t> v) {
      return v ? *v + 1 : 1u;
    });
  };
  // Growth is checked before lookup, whenever 2 × len ≥ capacity.
  EXPECT_EQ(map.capacity(), 4u);
  bump("a");
  bump("b");
  EXPECT_EQ(map.capacity(), 4u);
  bump("a");  // 2 x 2 >= 4: grows even though the key exists
  EXPECT_EQ(map.capacity(), 8u);
  bump("c");
  bump("d");
  EXPECT_EQ(map.capacity(), 8u);
  // len 4 with capacity 8 triggers the doubling to 16.
  bump("e");
  EXPECT_EQ(map.capacity(), 16u);
  EXPECT_EQ(map.get<std::uint32_t>(arena, as_bytes("a")), 2u);
  EXPECT_EQ(map.get<std::uint32_t>(arena, as_bytes("e")), 1u);
  EXPECT_EQ(map.get<std::uint32_t>(arena, as_bytes("zz")), std::nullopt);
  // Each bucket is a u32 Addr plus a u32 hash.
  EXPECT_EQ(map.mem_usage(), 16u * 8u);
}

TEST(ArenaHashMap, CapacityRounding) {
  const std::pair<std::size_t, std::size_t> cases[] = {{1, 1}, {1000, 512}, {1024, 1024}, {1025, 1024}};
  for (auto [n, cap] : cases) EXPECT_EQ(ArenaHashMap::with_capacity(n).capacity(), cap) << n;
  EXPECT_DEATH(SharedArenaHashMap::with_capacity(0), "capacity");
}

TEST(ArenaHashMap, LongKeysAreCut) {
  ArenaHashMap map;
  std::string exact(65535, 'k');
  std::string a(70000, 'x'), b(70000, 'x');
  b[69000] = 'y';  // differs only after byte 65,535
  auto inc = [](std::optional<std::uint32_t> v) { return v ? *v + 1 : 1u; };
  map.mutate_or_create<std::uint32_t>(as_bytes(a), inc);
  map.mutate_or_create<std::uint32_t>(as_bytes(b), inc);
  map.mutate_or_create<std::uint32_t>(as_bytes(exact), inc);
  map.mutate_or_create<std::uint32_t>(as_bytes(""), inc);
  // a and b match in their first 65,535 bytes, so they are one entry. exact and "" are the other
  // two.
  EXPECT_EQ(map.len(), 3u);
  EXPECT_EQ(map.get<std::uint32_t>(as_bytes(a.substr(0, 65535))), 2u);
  EXPECT_EQ(map.get<std::uint32_t>(as_bytes(exact)), 1u);
  EXPECT_EQ(map.get<std::uint32_t>(as_bytes("")), 1u);
}

TEST(ArenaHashMap, EqualHashesDifferentBytes) {
  // Find two short keys with the same hash.
  std::unordered_map<std::uint32_t, std::string> seen;
  std::string k1, k2;
  // Tries "key0", "key1", ... until two keys share a 32-bit hash.
  for (int i = 0; k1.empty(); ++i) {
    std::string k = "key" + std::to_string(i);
    const auto h = murmurhash2(reinterpret_cast<const std::uint8_t*>(k.data()), k.size());
    auto [it, inserted] = seen.emplace(h, k);
    if (!inserted) {
      k1 = it->second;
      k2 = k;
    }
  }
  ArenaHashMap map;
  map.mutate_or_create<std::uint64_t>(as_bytes(k1), [](auto) { return std::uint64_t{11}; });
  map.mutate_or_create<std::uint64_t>(as_bytes(k2), [](auto) { return std::uint64_t{22}; });
  // Equal hashes alone do not merge keys; `probe` also compares the stored bytes.
  EXPECT_EQ(map.len(), 2u) << k1 << " / " << k2;
  EXPECT_EQ(map.get<std::uint64_t>(as_bytes(k1)), 11u);
  EXPECT_EQ(map.get<std::uint64_t>(as_bytes(k2)), 22u);
}

struct Rec16 {
  std::uint32_t a[4];
};
struct Rec20 {
  std::uint32_t a[5];
};
struct Rec24 {
  std::uint32_t a[6];
};

TEST(ArenaHashMap, MixedValueSizesAndIteration) {
  ArenaHashMap map;
  std::map<std::string, std::uint32_t> expected;
  for (std::uint32_t i = 0; i < 3000; ++i) {
    const std::string key = "t" + std::to_string(i);
    expected[key] = i;
    switch (i % 3) {
      // Values of 16, 20 and 24 bytes share one arena. Each key is read back with the type it was
      // written with.
      case 0: map.mutate_or_create<Rec16>(as_bytes(key), [&](auto) { return Rec16{{i, 0, 0, 0}}; }); break;
      case 1: map.mutate_or_create<Rec20>(as_bytes(key), [&](auto) { return Rec20{{i, 0, 0, 0, 1}}; }); break;
      default: map.mutate_or_create<Rec24>(as_bytes(key), [&](auto) { return Rec24{{i, 0, 0, 0, 0, 2}}; }); break;
    }
  }
  EXPECT_EQ(map.get<Rec20>(as_bytes("t1"))->a[4], 1u);
  EXPECT_EQ(map.get<Rec24>(as_bytes("t2"))->a[5], 2u);
  std::map<std::string, std::uint32_t> walked;
  auto it = map.iter();
  while (auto e = it.next()) {
    const std::string key(reinterpret_cast<const char*>(e->first.data()), e->first.size());
    // Every value type starts with its index, so reading one u32 works for all three.
    EXPECT_TRUE(walked.emplace(key, map.arena().read<std::uint32_t>(e->second)).second) << key;
  }
  EXPECT_EQ(walked, expected);
  ArenaHashMap empty;
  EXPECT_FALSE(empty.iter().next());
}

ByteVec read_all(const BlockList& list, const MemoryArena& arena) {
  ByteVec out;
  list.read_to_end(arena, out);
  return out;
}

TEST(BlockList, BlocksDoubleAndLink) {
  MemoryArena arena;
  BlockList list;
  EXPECT_TRUE(read_all(list, arena).empty());
  const ByteVec eight{1, 2, 3, 4, 5, 6, 7, 8};
  list.append(arena, eight);
  // Eight bytes exactly fill the first 8-byte block. The next block is allocated only on the next
  // append.
  EXPECT_EQ(list.remaining, 0);
  EXPECT_EQ(list.block_num, 3);
  const Addr first = list.head;
  list.append(arena, ByteVec{9});
  EXPECT_EQ(list.block_num, 4);
  // After the second block receives one byte, `tail` is its start plus 1.
  EXPECT_EQ(arena.read<Addr>(first + 8), list.tail - 1) << "the first block's spare bytes link the second";
  EXPECT_EQ(read_all(list, arena), (ByteVec{1, 2, 3, 4, 5, 6, 7, 8, 9}));

  // Large appends cross many blocks, up to the 32,768-byte cap.
  BlockList big;
  ByteVec expected;
  for (int i = 0; i < 200000; ++i) expected.push_back(static_cast<std::uint8_t>(i * 7));
  for (std::size_t off = 0; off < expected.size(); off += 1000) {
    // 200,000 bytes pass the doubling blocks, which sum to 32,760 bytes, and continue in
    // 32,768-byte blocks.
    big.append(arena, Bytes(expected).subspan(off, std::min<std::size_t>(1000, expected.size() - off)));
  }
  EXPECT_EQ(read_all(big, arena), expected);
  EXPECT_EQ(BlockList::block_size(20), 32768u);
}

}  // namespace
