/*
 * Pins the byte layout of tables: golden encodings of small tables, key headers, the range value
 * section, when a block is compressed, where blocks close, shortest separators, key-order errors,
 * and the group encoding of the block address table. Each test builds bytes with the writers or
 * helpers, compares exact bytes where the layout is fixed, then reads the result back to check it
 * decodes to the keys or addresses put in.
 */
#include <gtest/gtest.h>

#include <random>

#include "lumidex-sstable/block_address_table.hpp"
#include "lumidex-sstable/block_index_builder.hpp"
#include "lumidex-sstable/tests/table_helpers.hpp"

namespace lumidex::sstable {
namespace {

using namespace testing;

// A version-3 footer: FST length, index offset and term count as 8-byte little-endian words, then
// the 4-byte version, 28 bytes.
common::ByteVec footer(std::uint64_t fst_len, std::uint64_t index_offset, std::uint64_t terms) {
  common::ByteVec f;
  common::append_u64_le(f, fst_len);
  common::append_u64_le(f, index_offset);
  common::append_u64_le(f, terms);
  common::append_u32_le(f, 3);
  return f;
}

common::ByteVec concat(std::initializer_list<common::ByteVec> parts) {
  common::ByteVec out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(SSTableFormat, GoldenTables) {
  struct Case {
    const char* name;
    std::vector<common::ByteVec> keys;
    common::ByteVec expected;
  };
  // One key a: length 3 covers flag 00, header 10 and 61; the end marker follows, so the index
  // offset is 7 + 4 = 11 and the total 11 + 28 = 39.
  const Case cases[] = {
      {"no keys", {}, concat({hex("00 00 00 00"), footer(0, 4, 0)})},
      {"one key a", {bytes_of("a")}, concat({hex("03 00 00 00 00 10 61  00 00 00 00"), footer(0, 11, 1)})},
      {"shared prefix abc abd", {bytes_of("abc"), bytes_of("abd")},
       concat({hex("07 00 00 00 00 30 61 62 63 12 64  00 00 00 00"), footer(0, 15, 2)})},
  };
  for (const auto& c : cases) {
    const auto got = build_keys(c.keys);
    EXPECT_EQ(to_hex(got), to_hex(c.expected)) << c.name;
    EXPECT_EQ(got.size(), c.expected.size()) << c.name;
  }
  EXPECT_EQ(build_keys({}).size(), 32u);
  EXPECT_EQ(build_keys({bytes_of("a")}).size(), 39u);
}

TEST(SSTableFormat, KeyHeaders) {
  struct Case {
    const char* name;
    std::string first, second;
    const char* second_header;
  };
  // A header byte holds the added count in the high nibble and the kept count in the low one while
  // both fit in 4 bits (FF: keep 15, add 15); otherwise it is 01 followed by the LEB128 keep and
  // add.
  const Case cases[] = {
      {"keep 15 add 15", std::string(15, 'a'), std::string(15, 'a') + std::string(15, 'b'), "FF"},
      {"keep 16 add 1", std::string(16, 'a'), std::string(16, 'a') + "b", "01 10 01"},
      {"keep 2 add 1", "abc", "abd", "12"},
      {"keep 0 add 16", "a", "b" + std::string(15, 'c'), "01 00 10"},
  };
  for (const auto& c : cases) {
    const auto t = build_keys({bytes_of(c.first), bytes_of(c.second)});
    // Block payload: first key (keep 0), then the second key's header and suffix.
    const std::string payload = to_hex(common::ByteVec(t.begin() + 5, t.begin() + 4 + common::load_u32_le(t.data())));
    EXPECT_NE(payload.find(to_hex(hex(c.second_header))), std::string::npos) << c.name << ": " << payload;
    auto dict = SSTableDictionary::open_bytes(common::OwnedBytes::from_vec(t));
    ASSERT_TRUE(dict);
    auto r = dict->dictionary_file_slice_for_range({}, {}, std::nullopt);
    ASSERT_TRUE(r);
    auto all = read_all(*r, SSTableValueKind::None);
    ASSERT_EQ(all.size(), 2u) << c.name;
    EXPECT_EQ(all[1].key, bytes_of(c.second)) << c.name;
  }
}

TEST(SSTableFormat, RangeValueSection) {
  const auto t = build_ranges({{bytes_of("a"), {10, 20}}, {bytes_of("b"), {20, 35}}});
  // length 9: flag 0, values 03 0A 0A 0F, keys 10 61 10 62
  EXPECT_EQ(to_hex(common::ByteVec(t.begin(), t.begin() + 13)), "09 00 00 00 00 03 0A 0A 0F 10 61 10 62");
  auto dict = SSTableDictionary::open_bytes(common::OwnedBytes::from_vec(t));
  ASSERT_TRUE(dict);
  auto r = dict->slice_for_range({}, {}, std::nullopt, SSTableValueKind::Ranges);
  ASSERT_TRUE(r);
  EXPECT_EQ(read_all(*r, SSTableValueKind::Ranges),
            (std::vector<Entry>{{bytes_of("a"), {10, 20}}, {bytes_of("b"), {20, 35}}}));
}

TEST(SSTableFormat, CompressionOnlyAboveThresholdAndWhenSmaller) {
  std::mt19937 rng(1);
  auto random_key = [&](std::size_t n) {
    common::ByteVec k(n);
    for (auto& b : k) b = static_cast<std::uint8_t>(rng());
    return k;
  };
  // A single key of n bytes (n > 15) has the payload 01 00 LEB(n) + key: 4 + n bytes for n < 16384.
  struct Case {
    const char* name;
    common::ByteVec key;
    std::uint8_t flag;
    std::uint32_t stored;  // 0: only check it is smaller than the payload
  };
  // A 2048-byte payload stays plain; a 2049-byte payload is compressed only when that is smaller,
  // so random bytes stay plain with flag 0.
  const Case cases[] = {
      {"2048 bytes, compressible", common::ByteVec(2044, 'a'), 0, 2049},
      {"2049 bytes, incompressible", random_key(2045), 0, 2050},
      {"2049 bytes, compressible", common::ByteVec(2045, 'a'), 1, 0},
  };
  for (const auto& c : cases) {
    const auto t = build_keys({c.key});
    const std::uint32_t stored = common::load_u32_le(t.data());
    EXPECT_EQ(t[4], c.flag) << c.name;
    if (c.stored) {
      EXPECT_EQ(stored, c.stored) << c.name;
    } else {
      EXPECT_LT(stored, 2050u) << c.name;
    }
    auto dict = SSTableDictionary::open_bytes(common::OwnedBytes::from_vec(t));
    ASSERT_TRUE(dict);
    auto r = dict->dictionary_file_slice_for_range({}, {}, std::nullopt);
    ASSERT_TRUE(r);
    auto all = read_all(*r, SSTableValueKind::None);
    ASSERT_EQ(all.size(), 1u) << c.name;
    EXPECT_EQ(all[0].key, c.key) << c.name;
  }
}

TEST(SSTableFormat, BlockClosesAfterTheKeyThatPassesTheThreshold) {
  // 250 keys of 15 bytes with nothing shared: 16 key-section bytes each, exactly 4000.
  std::vector<common::ByteVec> keys;
  // Each first byte differs, so every key is stored whole: header plus 15 bytes.
  for (int i = 1; i <= 252; ++i) {
    common::ByteVec k(15, 'x');
    k[0] = static_cast<std::uint8_t>(i);
    keys.push_back(k);
  }
  // The 252nd key shares 14 bytes with the 251st but is stored whole in the next block.
  keys[251] = keys[250];
  keys[251].push_back('y');
  const auto t = build_keys(keys);
  auto dict = SSTableDictionary::open_bytes(common::OwnedBytes::from_vec(t));
  ASSERT_TRUE(dict);
  ASSERT_EQ(dict->index().form(), SSTableIndex::Form::Transducer);
  auto b0 = dict->index().get_block(0);
  auto b1 = dict->index().get_block(1);
  ASSERT_TRUE(b0 && b1);
  EXPECT_EQ(b0->first_ordinal, 0u);
  // After 250 keys the key section is 4000 bytes and the block stays open; key 251 brings it to
  // 4016 and the block closes after it.
  EXPECT_EQ(b1->first_ordinal, 251u) << "the key reaching 4016 bytes is the last of block 0";
  EXPECT_EQ(b1->start, b0->end);
  EXPECT_FALSE(dict->index().get_block(2));
  // Block 1 holds its first key whole: header 01 00 10 (keep 0, add 16).
  auto r = dict->dictionary_file_slice_for_range(fst::StreamBound::included(keys[251]), {}, std::nullopt);
  ASSERT_TRUE(r);
  ASSERT_TRUE(*r->advance());
  // The first key of a new block keeps nothing even though it shares bytes with the last key of
  // the previous block.
  EXPECT_EQ(r->keep(), 0u);
  EXPECT_EQ(r->suffix().size(), 16u);
  EXPECT_EQ(dict->num_terms(), 252u);
}

TEST(SSTableFormat, ShortestSeparator) {
  struct Case {
    const char* name;
    const char* last;
    const char* next;
    const char* expected;
  };
  // The separator stays at least last and below next: after the shared prefix, last's differing
  // byte is bumped when that stays below next, otherwise kept and the first following byte below
  // FF is bumped and the rest cut; with nothing to bump, last is left whole.
  const Case cases[] = {
      {"ends at the difference", "61 62 63", "61 62 64", "61 62 63"},
      {"bumps the first byte after it", "61 62 63 64 65", "61 62 64", "61 62 63 65"},
      {"all 0xFF after it", "61 FF FF", "62", "61 FF FF"},
      {"prefix of the next key", "61 62", "61 62 63", "61 62"},
      {"skips 0xFF", "61 FF 05 07", "62", "61 FF 06"},
  };
  for (const auto& c : cases) {
    common::ByteVec last = hex(c.last);
    ASSERT_TRUE(shortest_separator(last, hex(c.next))) << c.name;
    EXPECT_EQ(to_hex(last), to_hex(hex(c.expected))) << c.name;
  }
  common::ByteVec equal = hex("61");
  // Equal keys have no separator and the call reports false.
  EXPECT_FALSE(shortest_separator(equal, hex("61")));
}

TEST(SSTableFormat, RefusesKeysThatDoNotIncrease) {
  struct Case {
    const char* name;
    std::string first, second;
    const char* message;
  };
  // The message lists the previous key, then the refused one; a new key that is a prefix of the
  // previous one is refused too.
  const Case cases[] = {
      {"equal", "ab", "ab", "Keys should be increasing. ([97, 98] > [97, 98])"},
      {"prefix", "ab", "a", "Keys should be increasing. ([97, 98] > [97])"},
      {"smaller", "b", "a", "Keys should be increasing. ([98] > [97])"},
  };
  for (const auto& c : cases) {
    common::ByteVec out;
    common::VecWriter sink(&out);
    SSTableWriter w(sink, SSTableValueKind::None);
    ASSERT_TRUE(w.insert(bytes_of(c.first)));
    auto r = w.insert(bytes_of(c.second));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message, c.message) << c.name;
  }
  common::ByteVec out;
  common::VecWriter sink(&out);
  SSTableWriter w(sink, SSTableValueKind::Ranges);
  ASSERT_TRUE(w.insert_range(bytes_of("a"), {0, 5}));
  // The second range starts at 6, not at 5 where the first ended.
  EXPECT_FALSE(w.insert_range(bytes_of("b"), {6, 9})) << "ranges of a block are contiguous";
}

TEST(SSTableIndexFormat, UniformGroupsHaveWidthOne) {
  BlockAddressTableWriter w;
  // Five blocks with starts 100 apart by 50 and first ordinals 7 apart by 3, so one header's
  // reference and slopes fit every block.
  for (std::uint64_t j = 0; j < 5; ++j) w.add({100 + 50 * j, 150 + 50 * j, 7 + 3 * j});
  w.finish();
  ASSERT_EQ(w.headers().size(), kGroupHeaderLen);
  const auto& h = w.headers();
  EXPECT_EQ(common::load_u64_le(h.data() + 8), 100u);  // reference start
  EXPECT_EQ(common::load_u64_le(h.data() + 16), 7u);   // reference ordinal
  EXPECT_EQ(common::load_u32_le(h.data() + 24), 50u);  // start slope
  EXPECT_EQ(common::load_u32_le(h.data() + 28), 3u);   // ordinal slope
  EXPECT_EQ(h[32], 1);                                 // ordinal width
  EXPECT_EQ(h[33], 1);                                 // start width
  EXPECT_EQ(h[34], 4);                                 // 5 blocks
  // 4 x (1 + 1) bits + 1 end bit, every residual the bias 1: 9 bits set.
  EXPECT_EQ(to_hex(w.data()), "FF 01");
  auto table = BlockAddressTable::open(common::OwnedBytes::from_vec(h), common::OwnedBytes::from_vec(w.data()));
  ASSERT_TRUE(table);
  for (std::uint64_t j = 0; j < 5; ++j) {
    EXPECT_EQ(table->get(j), (BlockAddress{100 + 50 * j, 150 + 50 * j, 7 + 3 * j})) << j;
  }
  EXPECT_FALSE(table->get(5));
}

TEST(SSTableIndexFormat, AddressTableRoundTripsIrregularBlocks) {
  std::mt19937_64 rng(9);
  // Sizes around 128 because one group header covers up to 128 blocks, so n blocks need ceil(n /
  // 128) headers.
  for (std::size_t n : {1u, 2u, 127u, 128u, 129u, 300u, 1000u}) {
    std::vector<BlockAddress> addrs;
    std::uint64_t start = rng() % 1000, ord = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t len = 10 + rng() % 5000;
      addrs.push_back({start, start + len, ord});
      start += len;
      ord += 1 + rng() % 300;
    }
    BlockAddressTableWriter w;
    for (const auto& a : addrs) w.add(a);
    w.finish();
    EXPECT_EQ(w.headers().size(), kGroupHeaderLen * ((n + 127) / 128)) << n;
    auto table = BlockAddressTable::open(common::OwnedBytes::from_vec(w.headers()),
                                         common::OwnedBytes::from_vec(w.data()));
    ASSERT_TRUE(table);
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_EQ(table->get(i), addrs[i]) << n << " block " << i;
      ASSERT_EQ(table->locate_with_ord(addrs[i].first_ordinal), i) << n << " block " << i;
      // An ordinal strictly inside a block's range must still map to that block.
      if (i + 1 < n && addrs[i + 1].first_ordinal > addrs[i].first_ordinal + 1) {
        ASSERT_EQ(table->locate_with_ord(addrs[i].first_ordinal + 1), i);
      }
    }
    // An ordinal past every block maps to the last block.
    EXPECT_EQ(table->locate_with_ord(~0ULL >> 1), n - 1);
    EXPECT_FALSE(table->get(n));
  }
}

}  // namespace
}  // namespace lumidex::sstable
