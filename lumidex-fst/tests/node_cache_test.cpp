#include <gtest/gtest.h>

#include <map>

#include "lumidex-fst/node_cache.hpp"

namespace lumidex::fst {
namespace {

BuilderNode final_node(std::uint64_t output) {
  BuilderNode n;
  n.is_final = true;
  n.final_output = output;
  n.trans.push_back({'x', 1, 18});
  return n;
}

TEST(FstNodeCache, FnvHashOverWholeValues) {
  constexpr std::uint64_t kPrime = 0x100000001b3ULL;
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (std::uint64_t v : std::initializer_list<std::uint64_t>{1, 7, 'x', 1, 18}) h = (h ^ v) * kPrime;
  EXPECT_EQ(FstNodeCache::hash(final_node(7)), h);
}

TEST(FstNodeCache, TwoCellsPerBucketLeastRecentlyUsedLeaves) {
  // Three different nodes that fall into one bucket.
  std::map<std::uint64_t, std::vector<std::uint64_t>> buckets;
  std::vector<std::uint64_t> same;
  for (std::uint64_t o = 0; same.empty(); ++o) {
    auto& b = buckets[FstNodeCache::hash(final_node(o)) % FstNodeCache::kBuckets];
    b.push_back(o);
    if (b.size() == 3) same = b;
  }
  const BuilderNode a = final_node(same[0]), b = final_node(same[1]), c = final_node(same[2]);
  FstNodeCache cache;
  struct Step {
    const BuilderNode* node;
    bool hit;
    std::uint64_t address;  // expected on a hit, stored on a miss
  };
  const Step steps[] = {
      {&a, false, 100}, {&b, false, 200},  // cells: b a
      {&a, true, 100},                     // a b
      {&c, false, 300},                    // c a (b forgotten)
      {&a, true, 100},                     // a c
      {&b, false, 201},                    // b a (c forgotten)
      {&c, false, 301},                    // c b (a forgotten)
      {&b, true, 201},
  };
  int i = 0;
  for (const auto& s : steps) {
    auto r = cache.find(*s.node);
    ASSERT_EQ(r.hit, s.hit) << "step " << i;
    if (r.hit) {
      EXPECT_EQ(r.address, s.address) << "step " << i;
    } else {
      cache.set_address(r.cell, s.address);
    }
    ++i;
  }
}

}  // namespace
}  // namespace lumidex::fst
