/*
 * Unit tests for BitSet and ByteCount. They pin BitSet's word layout and exact length counting,
 * and its serialised bytes and how StoredBitSet reads them back. They also cover the refusal of
 * malformed or mismatched stored sets, and ByteCount's display text.
 */
#include <gtest/gtest.h>

#include "lumidex-common/bitset.hpp"
#include "lumidex-common/byte_count.hpp"
#include "lumidex-common/hex.hpp"

using namespace lumidex::common;

namespace {

TEST(BitSet, FullSetsPerBound) {
  struct Case {
    std::uint32_t bound;
    std::size_t words;
    std::uint64_t last_word;
  };
  // Bound 100 needs two 64-bit words; the second holds bits 64..99, so its low 36 bits are set,
  // while bound 65 leaves only bit 64 in the second word.
  const Case cases[] = {{0, 0, 0}, {64, 1, ~0ull}, {65, 2, 1}, {100, 2, (1ull << 36) - 1}};
  for (const auto& c : cases) {
    const BitSet full = BitSet::with_max_value_and_full(c.bound);
    EXPECT_EQ(full.num_words(), c.words) << c.bound;
    EXPECT_EQ(full.len(), c.bound) << c.bound;
    if (c.words) {
      EXPECT_EQ(full.word_at(static_cast<std::uint32_t>(c.words - 1)), c.last_word) << c.bound;
    }
    // An empty set of the same bound allocates the same number of words.
    const BitSet empty = BitSet::with_max_value(c.bound);
    EXPECT_EQ(empty.len(), 0u);
    EXPECT_EQ(empty.num_words(), c.words);
  }
}

TEST(BitSet, InsertRemoveKeepLenExact) {
  BitSet s = BitSet::with_max_value(130);
  EXPECT_TRUE(s.insert(5));
  // insert returns true even for an id already present, and len counts it once; remove of an
  // absent id also returns true.
  EXPECT_TRUE(s.insert(5));
  EXPECT_EQ(s.len(), 1u);
  EXPECT_TRUE(s.remove(6));
  EXPECT_EQ(s.len(), 1u);
  EXPECT_TRUE(s.insert(129));
  // Bound 130 allocates three words, covering ids 0..191, so 192 is the first id with no word.
  EXPECT_FALSE(s.insert(192));  // outside the words: refused
  EXPECT_EQ(s.len(), 2u);
  // Word 1 is empty, so a search from 1 lands on word 2, which holds 129; from word 3 on, no word
  // is left.
  EXPECT_EQ(s.next_non_empty_word(0), 0u);
  EXPECT_EQ(s.next_non_empty_word(1), 2u);
  EXPECT_EQ(s.next_non_empty_word(3), std::nullopt);
  EXPECT_EQ(s.next_non_empty_word(99), std::nullopt);
}

TEST(BitSet, GoldenSerialisedFormAndStoredView) {
  BitSet s = BitSet::with_max_value(10);
  s.insert(0);
  s.insert(9);
  VecWriter w;
  ASSERT_TRUE(s.serialize(w));
  // Pins the exact serialised bytes, so any change to the layout shows up here.
  EXPECT_EQ(hex_encode(w.data()), "0A 00 00 00 01 02 00 00 00 00 00 00");

  // Reading the bytes back must give the same bound, members and count; an id far above the bound
  // is reported absent.
  auto stored = StoredBitSet::open(OwnedBytes::from_vec(w.take()));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->max_value(), 10u);
  EXPECT_TRUE(stored->contains(0));
  EXPECT_TRUE(stored->contains(9));
  EXPECT_FALSE(stored->contains(1));
  EXPECT_FALSE(stored->contains(4000));
  EXPECT_EQ(stored->to_vector(), (std::vector<std::uint32_t>{0, 9}));
  EXPECT_EQ(stored->count(), 2u);
}

TEST(BitSet, StoredBitsAboveBoundAreNeverYielded) {
  // The stored word sets bits past the stored bound; to_vector, count and nth yield only the ids
  // below it.
  auto stored = StoredBitSet::open(OwnedBytes::from_vec(hex_decode("03 00 00 00 FF 00 00 00 00 00 00 00")));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->to_vector(), (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_EQ(stored->count(), 3u);
  auto it = stored->iter();
  EXPECT_EQ(it.nth(1), 1u);
}

TEST(BitSet, StoredOpenRefusals) {
  const char* cases[] = {"", "01 02 03", "0A 00 00 00 01 02 03 04 05 06 07"};
  // Each of these inputs must be refused by open.
  for (const char* hex : cases) EXPECT_FALSE(StoredBitSet::open(OwnedBytes::from_vec(hex_decode(hex)))) << hex;
  auto three = StoredBitSet::open(OwnedBytes::from_vec(hex_decode("01 02 03")));
  // The three-byte case fails with the "mid > len" text that OwnedBytes gives when a split point
  // exceeds the length.
  EXPECT_EQ(three.error().message, "mid > len");
}

TEST(BitSet, IntersectionsRecount) {
  BitSet a = BitSet::with_max_value_and_full(100);
  BitSet b = BitSet::with_max_value(100);
  for (std::uint32_t id : {1u, 50u, 99u}) b.insert(id);
  auto sb = StoredBitSet::open(OwnedBytes::from_vec(b.to_bytes()));
  ASSERT_TRUE(sb);
  // Intersecting with a stored set recomputes len: the full set of 100 keeps only 1, 50 and 99.
  a.intersect_update(*sb);
  EXPECT_EQ(a.len(), 3u);
  EXPECT_TRUE(a.contains(50));

  auto sa = StoredBitSet::open(OwnedBytes::from_vec(BitSet::with_max_value_and_full(100).to_bytes()));
  auto both = StoredBitSet::intersect(*sa, *sb);
  ASSERT_TRUE(both);
  EXPECT_EQ(both->to_vector(), (std::vector<std::uint32_t>{1, 50, 99}));
  auto other = StoredBitSet::open(OwnedBytes::from_vec(BitSet::with_max_value(64).to_bytes()));
  // Stored sets of different bounds, 100 and 64, cannot be intersected and yield an error.
  EXPECT_FALSE(StoredBitSet::intersect(*sa, *other));
}

TEST(ByteCount, Display) {
  // Units step by 1000 with two decimals; 999 stays in bytes, and the largest value stays in PB
  // because no unit above PB is shown.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {999, "999 B"},        {1000, "1.00 KB"},          {1500, "1.50 KB"},
      {1000000, "1.00 MB"},  {2500000000, "2.50 GB"},    {1000000000000, "1.00 TB"},
      {1000000000000000, "1.00 PB"}, {~0ull, "18446.74 PB"}};
  for (auto [bytes, text] : cases) EXPECT_EQ(ByteCount{bytes}.to_string(), text) << bytes;
}

}  // namespace
