/*
 * Checks that truncated and bit-flipped transducer bytes make opening, lookups and streams fail or
 * answer wrongly without crashing, and that a damaged root node comes back as Corrupted from both
 * lookup and stream.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "lumidex-fst/builder.hpp"
#include "lumidex-fst/regex.hpp"
#include "lumidex-fst/stream.hpp"
#include "lumidex-fst/tests/hex.hpp"

namespace lumidex::fst {
namespace {

// Damaged transducers must give errors or wrong answers, never crashes or wild reads (this
// test matters most under the address sanitizer).
TEST(FstCorruption, TruncatedAndBitFlippedBytesNeverCrash) {
  auto b = FstBuilder::memory();
  std::vector<std::string> keys;
  for (int i = 0; i < 400; ++i) keys.push_back("key" + std::to_string(i * 7919 % 100000));
  // Forty single-byte keys give the root more than 32 transitions, the fan-out at which the format
  // tests show a transition index appearing.
  for (int i = 0; i < 40; ++i) keys.push_back(std::string(1, static_cast<char>(i + 40)));
  // The builder takes keys only in strictly increasing order, so sort and drop duplicates first.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  for (std::size_t i = 0; i < keys.size(); ++i) ASSERT_TRUE(b->insert(testing::bytes_of(keys[i]), i * 31));
  const ByteVec good = *b->finish_bytes();
  auto re = Regex::build("key[1-5].*");
  ASSERT_TRUE(re);
  AlwaysMatch all;

  auto exercise = [&](const ByteVec& bytes) {
    auto fst = Fst::open(common::OwnedBytes::from_vec(bytes));
    if (!fst) return;
    for (const auto& k : keys) (void)fst_get(*fst, common::as_bytes(k));
    auto s = fst_stream_open(*fst, all);
    // Each walk is capped at 5000 items so the test stays bounded whatever the damage does to the
    // walk.
    for (int n = 0; n < 5000; ++n) {
      auto item = s.next();
      if (!item || !*item) break;
    }
    // Also runs the lower-bound positioning path and regex pruning over the damaged bytes.
    auto r = fst_stream_open(*fst, *re, StreamBound::included(common::as_bytes(std::string_view("key2"))));
    for (int n = 0; n < 5000; ++n) {
      auto item = r.next();
      if (!item || !*item) break;
    }
  };

  // A fixed seed keeps the damage reproducible.
  std::mt19937 rng(5);
  // About 200 prefixes, from empty up to one byte short of the full data.
  for (std::size_t cut = 0; cut < good.size(); cut += 1 + good.size() / 200) {
    exercise(ByteVec(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)));
  }
  for (int round = 0; round < 1500; ++round) {
    ByteVec bad = good;
    int flips = 1 + static_cast<int>(rng() % 4);
    for (int f = 0; f < flips; ++f) bad[rng() % bad.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
    exercise(bad);
  }
}

TEST(FstCorruption, DamagedNodeIsReported) {
  auto b = FstBuilder::memory();
  ASSERT_TRUE(b->insert(testing::bytes_of("cat"), 5));
  ByteVec bytes = *b->finish_bytes();
  // The root (shape 10, delta 2 to its target): a delta larger than the node's start.
  const std::size_t root = bytes.size() - 17;
  ASSERT_EQ(bytes[root] & 0xC0, 0x80);
  // Both the lookup and the first stream step must now return Corrupted.
  bytes[root - 2] = 0xFF;
  auto fst = Fst::open(bytes);
  ASSERT_TRUE(fst);
  auto r = fst_get(*fst, common::as_bytes(std::string_view("cat")));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, FstErrorKind::Corrupted);
  AlwaysMatch all;
  auto s = fst_stream_open(*fst, all);
  auto item = s.next();
  ASSERT_FALSE(item);
  EXPECT_EQ(item.error().kind, FstErrorKind::Corrupted);
}

}  // namespace
}  // namespace lumidex::fst
