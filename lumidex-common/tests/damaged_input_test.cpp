// A short randomized pass over the readers of the common formats: truncated and bit-flipped
// inputs give errors or values, never crashes or unbounded allocations (run it under the
// sanitizers).
#include <gtest/gtest.h>

#include <random>

#include "lumidex-common/bitset.hpp"
#include "lumidex-common/vint.hpp"

using namespace lumidex::common;

namespace {

ByteVec sample_stream() {
  ByteVec out;
  vint_serialize_u64(3, out);
  write_vint_prefixed_bytes(std::string_view("hello"), out);
  vint_serialize_u64(1ull << 40, out);
  write_vint_prefixed_bytes(std::string_view("wörld"), out);
  vint_serialize_u64(2, out);
  vint_serialize_u64(7, out);
  vint_serialize_u64(300, out);
  append_u64_le(out, 0xDEADBEEF);
  return out;
}

// Reads the sample layout; any step may fail, none may read outside the input.
void read_all(Bytes in) {
  if (!vint_read_u64(in)) return;
  if (!read_vint_prefixed_string(in)) return;
  if (!vint_read_u32(in)) return;
  if (!read_vint_prefixed_vec(in)) return;
  if (!read_vint_list(in)) return;
  (void)read_u64_le(in);
}

TEST(DamagedInput, CodecsNeverReadOutside) {
  const ByteVec good = sample_stream();
  read_all(good);
  std::mt19937 rng(2024);
  for (int round = 0; round < 2000; ++round) {
    ByteVec damaged = good;
    if (round % 3 == 0) {
      damaged.resize(rng() % (good.size() + 1));
    } else if (round % 3 == 1) {
      for (int k = 0; k < 3; ++k) damaged[rng() % damaged.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
    } else {
      for (auto& b : damaged) b = static_cast<std::uint8_t>(rng());
    }
    // A copy of exactly the damaged size, so any overread is caught by the sanitizers.
    std::vector<std::uint8_t> exact(damaged.begin(), damaged.end());
    read_all(Bytes(exact.data(), exact.size()));
  }
}

TEST(DamagedInput, StoredBitSetsNeverReadOutside) {
  BitSet s = BitSet::with_max_value(200);
  for (std::uint32_t id : {0u, 63u, 64u, 150u, 199u}) s.insert(id);
  const ByteVec good = s.to_bytes();
  std::mt19937 rng(7);
  for (int round = 0; round < 1000; ++round) {
    ByteVec damaged = good;
    if (round % 2 == 0) {
      damaged.resize(rng() % (good.size() + 1));
    } else {
      damaged[rng() % damaged.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
    }
    auto stored = StoredBitSet::open(OwnedBytes::from_vec(damaged));
    if (!stored) continue;
    std::size_t n = 0;
    auto it = stored->iter();
    while (auto id = it.next()) {
      EXPECT_LT(*id, stored->max_value());
      ++n;
    }
    EXPECT_EQ(n, stored->count());
    for (std::uint32_t id = 0; id < 300; ++id) (void)stored->contains(id);
  }
}

}  // namespace
