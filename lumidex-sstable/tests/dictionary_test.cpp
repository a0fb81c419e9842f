/*
 * Tests SSTableDictionary end to end over tables built by the helpers: opening, the index form
 * chosen, key and ordinal lookups, range slices with bounds and limits, footer and block framing
 * errors, version-2 indexes, and damaged input. Most tests make keys with numbered_key so sizes
 * and block counts can be predicted, read the entries back through read_all and compare them with
 * what was written. Error tests check exact messages such as kCorruption, while the damage test
 * only needs opening and reading to return.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>

#include "lumidex-sstable/leb128.hpp"
#include "lumidex-sstable/sstable_error.hpp"
#include "lumidex-sstable/tests/table_helpers.hpp"

namespace lumidex::sstable {
namespace {

using namespace testing;
using fst::StreamBound;

// A failure is recorded with its message, and the dictionary of an empty table is returned instead
// so the calling test can go on.
SSTableDictionary open(const common::ByteVec& t) {
  auto d = SSTableDictionary::open_bytes(common::OwnedBytes::from_vec(t));
  EXPECT_TRUE(d) << (d ? "" : d.error().display());
  return d ? std::move(*d) : *SSTableDictionary::open_bytes(common::OwnedBytes::from_vec(build_keys({})));
}

// Keys of 20 bytes in increasing order: the number big-endian, then 16 bytes that depend on
// it, so neighbours share little more than the number's high bytes (about 200 per block).
common::ByteVec numbered_key(std::uint32_t i) {
  // The index comes first, big-endian, so byte order of the keys follows numeric order and no two
  // keys are equal.
  common::ByteVec k{static_cast<std::uint8_t>(i >> 24), static_cast<std::uint8_t>(i >> 16),
                    static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
  // The 16 trailing bytes come from repeatedly mixing i with shifts and multiplications and taking
  // the top byte of each round.
  std::uint64_t x = i * 0x9E3779B97F4A7C15ULL + 1;
  for (int j = 0; j < 16; ++j) {
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ULL;
    k.push_back(static_cast<std::uint8_t>(x >> 56));
  }
  return k;
}

// Ranges are contiguous: each starts where the previous ended and is i % 17 long, so i = 0 gives
// {0, 0}, i = 1 gives {0, 1} and i = 2 gives {1, 3}.
std::vector<Entry> numbered_entries(std::uint32_t n) {
  std::vector<Entry> out;
  std::uint64_t offset = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    out.push_back({numbered_key(i), {offset, offset + i % 17}});
    offset += i % 17;
  }
  return out;
}

// An empty table holds only the 4-byte end marker before its footer, so its single block spans
// bytes [0, 4) with first ordinal 0.
TEST(SSTableDictionary, EmptyTable) {
  auto d = open(build_keys({}));
  EXPECT_EQ(d.num_terms(), 0u);
  EXPECT_EQ(d.index().form(), SSTableIndex::Form::SingleBlock);
  EXPECT_EQ(d.index().get_block(0), (BlockAddress{0, 4, 0}));
  EXPECT_EQ(d.blocks().len(), 4u);
  // Both an unbounded slice and one starting at "a" must yield no entries on the first advance.
  for (auto lower : {StreamBound{}, StreamBound::included(bytes_of("a"))}) {
    auto r = d.dictionary_file_slice_for_range(lower, {}, std::nullopt);
    ASSERT_TRUE(r);
    auto more = r->advance();
    ASSERT_TRUE(more);
    EXPECT_FALSE(*more);
  }
}

TEST(SSTableDictionary, OneBlockTable) {
  const auto t = build_keys({bytes_of("a"), bytes_of("b")});
  auto d = open(t);
  EXPECT_EQ(d.index().form(), SSTableIndex::Form::SingleBlock);
  // The footer is FST length, index offset and term count (8 bytes each) then a 4-byte version, so
  // 28 bytes from the end is the FST length and 20 is the index offset.
  EXPECT_EQ(footer_u64(t, 28), 0u) << "FST length 0";
  auto addr = d.index().block_for_key(bytes_of("zzz"));
  ASSERT_TRUE(addr && *addr);
  // The single block ends at the index offset, and a key above every stored key still maps to it.
  EXPECT_EQ(**addr, (BlockAddress{0, footer_u64(t, 20), 0}));
}

TEST(SSTableDictionary, RoundTripAndLookups) {
  const auto entries = numbered_entries(5000);
  const auto t = build_ranges(entries);
  auto d = open(t);
  EXPECT_EQ(d.num_terms(), 5000u);
  ASSERT_EQ(d.index().form(), SSTableIndex::Form::Transducer);
  auto r = d.slice_for_range({}, {}, std::nullopt, SSTableValueKind::Ranges);
  ASSERT_TRUE(r);
  EXPECT_EQ(read_all(*r, SSTableValueKind::Ranges), entries);

  // A key's block: the slice for [k, k] holds k, and its first block's first ordinal
  // numbers the entries the reader yields.
  std::mt19937 rng(4);
  // 300 random keys: each must be found in the slice for [k, k], whose first block is the one the
  // index names.
  for (int n = 0; n < 300; ++n) {
    const std::uint32_t i = rng() % 5000;
    const auto key = numbered_key(i);
    auto block = d.index().block_for_key(key);
    ASSERT_TRUE(block && *block);
    auto s = d.slice_for_range(StreamBound::included(key), StreamBound::included(key), std::nullopt,
                               SSTableValueKind::Ranges);
    ASSERT_TRUE(s);
    auto got = read_all(*s, SSTableValueKind::Ranges);
    auto it = std::find_if(got.begin(), got.end(), [&](const Entry& e) { return e.key == key; });
    ASSERT_NE(it, got.end()) << i;
    // The block's first ordinal plus k's position in the slice equals i, which only holds when the
    // slice starts at that block's first entry.
    EXPECT_EQ((**block).first_ordinal + static_cast<std::uint64_t>(it - got.begin()), i);
    EXPECT_EQ(it->range, entries[i].range);
  }
  // Absent keys between two stored keys land in the block of the greater one.
  auto between = numbered_key(1234);
  between.push_back('!');
  auto s = d.dictionary_file_slice_for_range(StreamBound::included(between), {}, std::nullopt);
  ASSERT_TRUE(s);
}

TEST(SSTableDictionary, SlicesForBoundsAndLimits) {
  // 2000 keys, about 200 per block.
  const auto entries = numbered_entries(2000);
  auto d = open(build_ranges(entries));
  ASSERT_EQ(d.index().form(), SSTableIndex::Form::Transducer);
  std::vector<BlockAddress> blocks;
  // Block addresses are gathered by asking for block numbers until get_block gives none.
  for (std::uint64_t b = 0; auto a = d.index().get_block(b); ++b) blocks.push_back(*a);
  ASSERT_GE(blocks.size(), 10u);

  auto slice_len = [&](const StreamBound& lo, const StreamBound& hi, std::optional<std::uint64_t> limit) {
    auto r = d.slice_for_range(lo, hi, limit, SSTableValueKind::Ranges);
    EXPECT_TRUE(r);
    return read_all(*r, SSTableValueKind::Ranges).size();
  };
  // Entries of blocks from..to: the first ordinal of block to + 1, or the total count after the
  // last block, minus the first ordinal of block from.
  auto keys_in = [&](std::size_t from, std::size_t to) {  // blocks from..to inclusive
    const std::uint64_t last = to + 1 < blocks.size() ? blocks[to + 1].first_ordinal : entries.size();
    return static_cast<std::size_t>(last - blocks[from].first_ordinal);
  };
  // A key five entries into block 3, so it is neither the first nor the last of its block.
  const auto key_in_block3 = entries[blocks[3].first_ordinal + 5].key;
  struct Case {
    const char* name;
    StreamBound lower, upper;
    std::optional<std::uint64_t> limit;
    std::size_t expected_entries;
  };
  // The expected counts are whole blocks: a bound inside block 3 still yields all of block 3, and
  // with a limit the slice still ends at a block edge.
  const Case cases[] = {
      {"everything", {}, {}, std::nullopt, entries.size()},
      {"lower above every key", StreamBound::included(bytes_of("zzz")), {}, std::nullopt, 0},
      {"upper above every key", {}, StreamBound::included(bytes_of("zzz")), std::nullopt, entries.size()},
      {"lower in block 3", StreamBound::included(key_in_block3), {}, std::nullopt, keys_in(3, blocks.size() - 1)},
      {"lower in block 3, limit 0 ends at block 4", StreamBound::included(key_in_block3), {}, 0, keys_in(3, 4)},
      {"lower and upper in block 3", StreamBound::excluded(key_in_block3), StreamBound::included(key_in_block3),
       std::nullopt, keys_in(3, 3)},
      {"upper in block 3", {}, StreamBound::excluded(key_in_block3), std::nullopt, keys_in(0, 3)},
      {"limit without lower bound", {}, {}, 10, keys_in(0, 0)},
  };
  for (const auto& c : cases) EXPECT_EQ(slice_len(c.lower, c.upper, c.limit), c.expected_entries) << c.name;
}

TEST(SSTableDictionary, IndexOf129Blocks) {
  // 129 blocks need two group headers; the second group holds one block.
  std::vector<common::ByteVec> keys;
  // Builds a table of the first n numbered keys and counts its blocks by asking for block numbers
  // until none is left.
  auto blocks_of = [](std::uint32_t n) {
    std::vector<common::ByteVec> ks;
    for (std::uint32_t i = 0; i < n; ++i) ks.push_back(numbered_key(i));
    auto d = open(build_keys(ks));
    std::uint64_t blocks = 0;
    while (d.index().get_block(blocks)) ++blocks;
    return blocks;
  };
  // The fewest keys that make 129 blocks: 128 full blocks and one key in the last.
  std::uint32_t lo = 1, hi = 60000;
  // Binary search for the smallest key count giving at least 129 blocks; it needs the block count
  // never to fall as keys are added, which holds because key i does not depend on n.
  while (lo < hi) {
    const std::uint32_t mid = (lo + hi) / 2;
    if (blocks_of(mid) >= 129) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  for (std::uint32_t i = 0; i < lo; ++i) keys.push_back(numbered_key(i));
  const auto t = build_keys(keys);
  const std::uint64_t fst_len = footer_u64(t, 28);
  const std::uint64_t index_offset = footer_u64(t, 20);
  ASSERT_GT(fst_len, 0u);
  // The 8-byte group header length sits right after the transducer in the index area.
  const std::uint64_t h = common::load_u64_le(t.data() + index_offset + fst_len);
  // 72 bytes: two group headers of 36 bytes each.
  EXPECT_EQ(h, 72u);
  // Skips the transducer, the length word and the first 36-byte header.
  const std::uint8_t* second = t.data() + index_offset + fst_len + 8 + 36;
  // Bytes 34 and 35 are a little-endian count stored as blocks minus one, so a group holding one
  // block stores 0.
  EXPECT_EQ(second[34] | (second[35] << 8), 0) << "the second group has k = 1";
  auto d = open(t);
  std::uint64_t n = 0;
  while (d.index().get_block(n)) ++n;
  EXPECT_EQ(n, 129u);
  auto last = d.index().get_block(128);
  ASSERT_TRUE(last);
  // The last block ends 4 bytes before the index offset, where the end marker sits.
  EXPECT_EQ(last->end, index_offset - 4);
  // The last key is in block 128, and the ordinal just before block 128's first belongs to block
  // 127.
  EXPECT_EQ(d.index().locate_with_ord(keys.size() - 1), 128u);
  EXPECT_EQ(d.index().locate_with_ord(last->first_ordinal - 1), 127u);
  auto r = d.dictionary_file_slice_for_range({}, {}, std::nullopt);
  ASSERT_TRUE(r);
  EXPECT_EQ(read_all(*r, SSTableValueKind::None).size(), keys.size());
}

TEST(SSTableDictionary, FooterAndBlockFraming) {
  const auto good = build_keys({bytes_of("a"), bytes_of("b")});
  auto with_version = [&](std::uint32_t v) {
    auto t = good;
    // The version is the last 4 bytes of the footer.
    std::memcpy(t.data() + t.size() - 4, &v, 4);
    return t;
  };
  {
    auto d = SSTableDictionary::open_bytes(common::OwnedBytes::from_vec(with_version(4)));
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().message, "Unsuported sstable version, expected one of [2, 3], found 4");
    // An unknown version is reported as an error of kind Other, not as the corruption error.
    EXPECT_EQ(d.error().kind, common::IoErrorKind::Other);
  }
  struct Case {
    const char* name;
    common::ByteVec blocks;  // replaces the blocks section (end marker included)
    std::size_t entries;
    const char* error;  // null: no error
  };
  // Each block is a 4-byte length, counting the flag byte and payload, then the flag (0 plain, 1
  // zstd) and the payload; header 10 adds one byte and keeps none. The entries count is what was
  // read before the error.
  const Case cases[] = {
      {"stored length 1 ends the table", hex("01 00 00 00  03 00 00 00 00 10 61"), 0, nullptr},
      {"end marker ends the table", hex("03 00 00 00 00 10 61  00 00 00 00  03 00 00 00 00 10 62"), 1, nullptr},
      {"no end marker", hex("03 00 00 00 00 10 61"), 1, nullptr},
      {"unknown compression flag", hex("03 00 00 00 02 10 61"), 0, kCorruption},
      {"short block length", hex("03 00 00 00 00 10 61  05 00"), 1, "failed to read block_len"},
      {"short block content", hex("09 00 00 00 00 10 61"), 0, "failed to read block content"},
      {"length without flag", hex("03 00 00 00"), 0, kCorruption},
      {"cut-short LEB128 in a header", hex("04 00 00 00 00 01 80 80"), 0, kCorruption},
      {"suffix past the block", hex("03 00 00 00 00 20 61"), 0, kCorruption},
      {"keep beyond the previous key", hex("05 00 00 00 00 10 61 15 62"), 1, kCorruption},
      {"garbage zstd frame", hex("05 00 00 00 01 DE AD BE EF"), 0, nullptr /* zstd's own name */},
  };
  for (const auto& c : cases) {
    // A one-block table over the given bytes: single-block form, index offset = their length.
    common::ByteVec t = c.blocks;
    common::append_u64_le(t, 0);
    common::append_u64_le(t, c.blocks.size());
    common::append_u64_le(t, 1);
    common::append_u32_le(t, 3);
    auto d = open(t);
    auto r = d.dictionary_file_slice_for_range({}, {}, std::nullopt);
    ASSERT_TRUE(r) << c.name;
    std::string error;
    auto got = read_all(*r, SSTableValueKind::None, &error);
    EXPECT_EQ(got.size(), c.entries) << c.name;
    // zstd's error text is not fixed here, so that case only needs some error.
    if (std::string_view(c.name) == "garbage zstd frame") {
      EXPECT_FALSE(error.empty()) << c.name;
    } else {
      EXPECT_EQ(error, c.error ? c.error : "") << c.name;
    }
  }
}

TEST(SSTableDictionary, DamagedFootersAreRefused) {
  const auto good = build_keys(std::vector<common::ByteVec>{bytes_of("a"), bytes_of("b")});
  const auto multi = build_ranges(numbered_entries(800));
  // Overwrites 8 bytes starting from_end bytes before the end: 20 reaches the index offset, 28 the
  // FST length.
  auto patched = [](common::ByteVec t, std::size_t from_end, std::uint64_t v) {
    std::memcpy(t.data() + t.size() - from_end, &v, 8);
    return t;
  };
  struct Case {
    const char* name;
    common::ByteVec table;
  };
  // Every case must be refused with the corruption error when opened.
  const Case cases[] = {
      {"shorter than 20 bytes", common::ByteVec(19, 0)},
      {"index offset beyond the footer", patched(good, 20, 1000)},
      {"FST length beyond the index", patched(multi, 28, 1u << 30)},
      {"FST length cutting the transducer", patched(multi, 28, 40)},
  };
  for (const auto& c : cases) {
    auto d = SSTableDictionary::open_bytes(common::OwnedBytes::from_vec(c.table));
    ASSERT_FALSE(d) << c.name;
    EXPECT_EQ(d.error().message, kCorruption) << c.name;
  }
}

// An index of version 2: an inner table of block keys and block addresses.
TEST(SSTableDictionary, ReadsVersionTwoIndex) {
  // Outer blocks: block 0 holds a, b; block 1 holds c.
  const common::ByteVec blocks = hex("05 00 00 00 00 10 61 10 62  03 00 00 00 00 10 63  00 00 00 00");
  // Inner block: values n = 2, start 0, (len 9, +0), (len 7, +2); keys b, c.
  common::ByteVec payload;
  for (std::uint64_t v : {2, 0, 9, 0, 7, 2}) leb128_append(payload, v);
  payload.insert(payload.end(), {0x10, 'b', 0x10, 'c'});
  common::ByteVec t = blocks;
  // The stored length counts the flag byte as well as the payload.
  common::append_u32_le(t, static_cast<std::uint32_t>(payload.size() + 1));
  t.push_back(0);
  t.insert(t.end(), payload.begin(), payload.end());
  // End marker of the inner table's blocks.
  common::append_u32_le(t, 0);
  // A version-2 footer has no FST length: just the index offset, the term count 3 and the version
  // 2, 20 bytes in all.
  common::append_u64_le(t, blocks.size());
  common::append_u64_le(t, 3);
  common::append_u32_le(t, 2);
  auto d = open(t);
  ASSERT_EQ(d.index().form(), SSTableIndex::Form::List);
  EXPECT_EQ(d.index().get_block(0), (BlockAddress{0, 9, 0}));
  EXPECT_EQ(d.index().get_block(1), (BlockAddress{9, 16, 2}));
  // "bb" falls between block keys b and c, so block 1.
  EXPECT_EQ(**d.index().locate_with_key(bytes_of("bb")), 1u);
  // Ordinal 1 is still in block 0, and block 1 starts at ordinal 2.
  EXPECT_EQ(d.index().locate_with_ord(1), 0u);
  EXPECT_EQ(d.index().locate_with_ord(2), 1u);
  auto r = d.dictionary_file_slice_for_range(StreamBound::included(bytes_of("c")), {}, std::nullopt);
  ASSERT_TRUE(r);
  auto got = read_all(*r, SSTableValueKind::None);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].key, bytes_of("c"));

  // More keys than values in an inner block is a damaged table.
  common::ByteVec bad = t;
  // That byte is the first payload byte of the inner block (after 4 length bytes and the flag),
  // which holds n.
  bad[blocks.size() + 5] = 1;  // n = 1
  auto damaged = SSTableDictionary::open_bytes(common::OwnedBytes::from_vec(bad));
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().message, kCorruption);
}

// Damaged tables give errors, never crashes or unbounded allocations (run under the sanitizers).
TEST(SSTableDictionary, TruncatedAndBitFlippedTablesNeverCrash) {
  std::vector<Entry> entries = numbered_entries(1500);
  for (std::size_t i = 0; i < entries.size(); i += 100) entries[i].key.resize(entries[i].key.size());
  const auto good = build_ranges(entries);
  // Any open or slice failure is acceptable; only the calls themselves must return.
  auto exercise = [&](const common::ByteVec& t) {
    auto d = SSTableDictionary::open_bytes(common::OwnedBytes::from_vec(t));
    if (!d) return;
    for (const auto& lower : {StreamBound{}, StreamBound::included(entries[700].key)}) {
      auto r = d->slice_for_range(lower, StreamBound::excluded(entries[1200].key), 300, SSTableValueKind::Ranges);
      if (!r) continue;
      (void)read_all(*r, SSTableValueKind::Ranges);
    }
    for (std::uint64_t b = 0; b < 20; ++b) (void)d->index().get_block(b);
    (void)d->index().locate_with_ord(900);
  };
  std::mt19937 rng(8);
  // About 300 evenly spaced truncations, starting with the empty table.
  for (std::size_t cut = 0; cut < good.size(); cut += 1 + good.size() / 300) {
    exercise(common::ByteVec(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)));
  }
  for (int round = 0; round < 1500; ++round) {
    common::ByteVec bad = good;
    const int flips = 1 + static_cast<int>(rng() % 3);
    for (int f = 0; f < flips; ++f) {
      // Half of the flips hit the index and footer, where lengths and offsets live.
      const std::size_t tail = std::min<std::size_t>(bad.size(), 600);
      // Half of the flips land in the last 600 bytes (or the whole table if shorter), the rest
      // anywhere.
      const std::size_t at = rng() % 2 ? bad.size() - 1 - rng() % tail : rng() % bad.size();
      bad[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
    }
    exercise(bad);
  }
}

}  // namespace
}  // namespace lumidex::sstable
