/*
 * Pins the byte layout the builder writes and checks that opened transducers read it back. The
 * tests cover golden files for small key sets, where inputs and wide-node indexes are placed,
 * reading version-1 data, refusals on open, builder errors, and random maps checked against
 * std::map. Each file is a 16-byte header whose first byte is the version, then the node bytes,
 * then a 16-byte footer with the key count and root address.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>

#include "lumidex-fst/builder.hpp"
#include "lumidex-fst/fst.hpp"
#include "lumidex-fst/tests/hex.hpp"

namespace lumidex::fst {
namespace {

using testing::bytes_of;
using testing::hex;
using testing::to_hex;

// Version 2 in byte 0, the rest zero; the golden test expects exactly these 16 bytes.
ByteVec header() { return hex("02 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00"); }

// Two little-endian 64-bit words, key count then root address, matching len() and root_address()
// in the golden test.
ByteVec footer(std::uint64_t keys, std::uint64_t root) {
  ByteVec out;
  common::append_u64_le(out, keys);
  common::append_u64_le(out, root);
  return out;
}

// Inserts in the given order, so callers pass keys already sorted and unique; failures go through
// EXPECT without stopping the test.
ByteVec build(const std::vector<std::pair<std::string, std::uint64_t>>& entries) {
  auto b = FstBuilder::memory();
  EXPECT_TRUE(b.has_value());
  for (const auto& [k, v] : entries) {
    auto r = b->insert(bytes_of(k), v);
    EXPECT_TRUE(r.has_value()) << r.error().message();
  }
  auto bytes = b->finish_bytes();
  EXPECT_TRUE(bytes.has_value());
  return *bytes;
}

// Gives nullopt both for an absent key and for a lookup error, the latter also failing the test,
// so a nullopt result means absence only in a passing test.
std::optional<std::uint64_t> get(const Fst& fst, std::string_view key) {
  auto r = fst_get(fst, common::as_bytes(key));
  EXPECT_TRUE(r.has_value()) << r.error().message();
  return r ? *r : std::nullopt;
}

TEST(FstFormat, GoldenTransducers) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::uint64_t>> entries;
    const char* nodes;
    std::uint64_t root;
    std::vector<std::string> absent;
  };
  // Node addresses start at 16, right after the header, so a root of 18 is the third node byte. A
  // map holding only the empty key with output 0 has no node bytes and root 0, yet opens, while 33
  // zero bytes with root 0 are refused below.
  const Case cases[] = {
      {"no keys", {}, "00 00 00", 18, {"", "a"}},
      {"empty key 0", {{"", 0}}, "", 0, {"a"}},
      {"empty key 5", {{"", 5}}, "05 01 00 40", 19, {"a"}},
      {"set ab", {{"ab", 0}}, "00 10 9A C5", 19, {"a", "b", "abc", ""}},
      {"cat cats", {{"cat", 5}, {"cats", 7}}, "00 02 00 73 11 41 C1 C5 05 01 11 8A", 27,
       {"ca", "catz", "catsx", "c", ""}},
      {"ab ac pushes the excess", {{"ab", 5}, {"ac", 2}}, "00 03 00 00 63 62 11 02 02 01 11 85", 27,
       {"a", "ad"}},
      {"a ab", {{"a", 2}, {"ab", 5}}, "00 03 00 62 11 41 02 01 11 85", 25, {"b", "abc"}},
      {"ab cb shares a cached node", {{"ab", 0}, {"cb", 0}}, "00 10 9A 01 01 63 61 10 02", 24,
       {"bb", "c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ByteVec expected = header();
    ByteVec nodes = hex(c.nodes);
    expected.insert(expected.end(), nodes.begin(), nodes.end());
    ByteVec foot = footer(c.entries.size(), c.root);
    expected.insert(expected.end(), foot.begin(), foot.end());
    ByteVec got = build(c.entries);
    // Comparing hex strings makes a failure print both layouts readably.
    EXPECT_EQ(to_hex(got), to_hex(expected));
    auto fst = Fst::open(got);
    ASSERT_TRUE(fst.has_value()) << fst.error().message();
    EXPECT_EQ(fst->len(), c.entries.size());
    EXPECT_EQ(fst->root_address(), c.root);
    for (const auto& [k, v] : c.entries) EXPECT_EQ(get(*fst, k), v) << k;
    // Absent keys cover prefixes, extensions and the empty key of each set.
    for (const auto& k : c.absent) EXPECT_EQ(get(*fst, k), std::nullopt) << k;
  }
}

TEST(FstFormat, InputWithoutCommonIndexIsStoredBelowTheState) {
  // 0x00 and 0xFF have no common index: the byte sits just below a state whose low bits are 0.
  const std::string k0("\x00\xff", 2);
  ByteVec got = build({{k0, 0}});
  // Strips the 16-byte header and 16-byte footer, leaving only the node bytes.
  ByteVec nodes(got.begin() + 16, got.end() - 16);
  // node after 0x00: one transition on 0xFF to address 0 (shape 10): delta, pack byte, input, state
  // root: one transition on 0x00 to the previous node (shape 11): input, state
  EXPECT_EQ(to_hex(nodes), "00 10 FF 80 00 C0");
  auto fst = Fst::open(got);
  ASSERT_TRUE(fst.has_value());
  EXPECT_EQ(get(*fst, k0), 0u);
  // The one-byte prefix reaches a non-final node, so it is absent.
  EXPECT_EQ(get(*fst, std::string("\x00", 1)), std::nullopt);
}

TEST(FstFormat, WideNodesCarryTheTransitionIndex) {
  struct Case {
    int fanout;
    bool has_index;
  };
  // 32 and 33 bracket the fan-out at which the root starts carrying a transition index.
  for (Case c : {Case{32, false}, Case{33, true}, Case{64, true}, Case{256, true}}) {
    SCOPED_TRACE(c.fanout);
    std::vector<std::pair<std::string, std::uint64_t>> entries;
    // One-byte keys 0 to fanout-1 give the root exactly fanout transitions, each with output 1000
    // plus its byte.
    for (int b = 0; b < c.fanout; ++b) entries.push_back({std::string(1, static_cast<char>(b)), 1000u + b});
    ByteVec got = build(entries);
    auto fst = Fst::open(got);
    ASSERT_TRUE(fst.has_value());
    auto root = fst->root();
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(root->num_trans, static_cast<std::uint32_t>(c.fanout));
    EXPECT_EQ(root->has_index(), c.has_index);
    if (c.fanout == 256) {
      EXPECT_EQ(got[root->address - 1], 1);  // count byte: 256 stored as 1
    }
    // All 256 bytes are probed so inputs past the fan-out are also checked absent.
    for (int b = 0; b < 256; ++b) {
      auto v = get(*fst, std::string(1, static_cast<char>(b)));
      if (b < c.fanout) {
        EXPECT_EQ(v, 1000u + b);
      } else {
        EXPECT_EQ(v, std::nullopt);
      }
    }
  }
}

TEST(FstFormat, VersionOneDataIsReadWithoutIndex) {
  ByteVec got = build({{"a", 1}, {"b", 2}, {"c", 3}});
  // A root with three transitions carries no index, so the same bytes read as version-1 data once
  // byte 0 says so.
  got[0] = 1;
  auto fst = Fst::open(got);
  ASSERT_TRUE(fst.has_value());
  EXPECT_EQ(fst->version(), 1u);
  EXPECT_EQ(get(*fst, "b"), 2u);
  EXPECT_EQ(get(*fst, "d"), std::nullopt);
}

TEST(FstFormat, WideNodeIndexAndVersionOneScan) {
  // 33 one-byte keys: the root is the only node, every transition targets address 0.
  std::vector<std::pair<std::string, std::uint64_t>> entries;
  for (int b = 0; b < 33; ++b) entries.push_back({std::string(1, static_cast<char>('A' + b)), 10u + b});
  const ByteVec v2 = build(entries);
  auto fst = Fst::open(v2);
  ASSERT_TRUE(fst);
  auto root = fst->root();
  ASSERT_TRUE(root && root->has_index());
  const std::size_t pack = root->address - 1;  // no count byte: 33 fits in the state
  // The 256-byte index lies directly below the pack byte, one entry per input byte value.
  const std::size_t index_start = pack - 256;

  // An index entry not below N means no transition, whatever the inputs hold.
  ByteVec tampered = v2;
  // 40 is not below the 33 transitions, so 'A' vanishes while 'B' still resolves.
  tampered[index_start + 'A'] = 40;
  auto t = Fst::open(tampered);
  ASSERT_TRUE(t);
  EXPECT_EQ(get(*t, "A"), std::nullopt);
  EXPECT_EQ(get(*t, "B"), 11u);

  // The same node in version-1 data carries no index and is scanned.
  ByteVec v1(v2.begin(), v2.begin() + static_cast<std::ptrdiff_t>(index_start));
  v1.insert(v1.end(), v2.begin() + static_cast<std::ptrdiff_t>(pack), v2.end());
  v1[0] = 1;
  const std::uint64_t root_v1 = root->address - 256;
  // The last 8 bytes are the footer's root address; memcpy writes it in host byte order.
  std::memcpy(v1.data() + v1.size() - 8, &root_v1, 8);
  auto old = Fst::open(v1);
  ASSERT_TRUE(old) << old.error().message();
  for (const auto& [k, v] : entries) EXPECT_EQ(get(*old, k), v) << k;
  EXPECT_EQ(get(*old, "z"), std::nullopt);
  // Every transition ends at address 0, so no two-byte key exists.
  EXPECT_EQ(get(*old, "AB"), std::nullopt);
}

TEST(FstFormat, OpenRefusals) {
  // Byte 0 is the version; 3 is refused as WrongVersion.
  ByteVec wrong_version = build({{"a", 1}});
  wrong_version[0] = 3;
  // One byte more than header plus footer, version 2, zero root address.
  ByteVec root_zero_33(33, 0);
  root_zero_33[0] = 2;
  ByteVec root_outside = build({{"a", 1}});
  // Byte size-8 is the low byte of the little-endian root address; 0xF0 points past the nodes.
  root_outside[root_outside.size() - 8] = 0xF0;
  struct Case {
    const char* name;
    ByteVec bytes;
    FstErrorKind kind;
  };
  // 31 bytes cannot hold a 16-byte header and a 16-byte footer.
  const Case cases[] = {
      {"31 bytes", ByteVec(31, 0), FstErrorKind::Format},
      {"version 3", wrong_version, FstErrorKind::WrongVersion},
      {"33 bytes with root 0", root_zero_33, FstErrorKind::Format},
      {"root beyond the nodes", root_outside, FstErrorKind::Format},
  };
  for (const auto& c : cases) {
    auto fst = Fst::open(c.bytes);
    ASSERT_FALSE(fst.has_value()) << c.name;
    EXPECT_EQ(fst.error().kind, c.kind) << c.name;
  }
  auto v3 = Fst::open(wrong_version);
  const std::string msg = v3.error().message();
  EXPECT_EQ(msg.substr(0, msg.find('\n')), "Error opening FST: expected API version 2, got API version 3.");
  EXPECT_EQ(std::count(msg.begin(), msg.end(), '\n'), 4) << "a four-line explanation follows";
  EXPECT_EQ(Fst::open(ByteVec(31, 0)).error().message(),
            "Error opening FST: An unknown error occurred. This usually means you're trying\n"
            "to read data that isn't actually an encoded FST.");
  EXPECT_EQ(v3.error().debug().substr(0, 4), "Fst(");
}

TEST(FstBuilderErrors, OrderAndDuplicates) {
  auto b = FstBuilder::memory();
  ASSERT_TRUE(b.has_value());
  ASSERT_TRUE(b->insert(bytes_of("b"), 1));
  auto out_of_order = b->insert(bytes_of("a"), 2);
  ASSERT_FALSE(out_of_order);
  EXPECT_EQ(out_of_order.error().message(),
            "Error inserting out-of-order key: a. (Previous key was b.) Keys must be\n"
            "inserted in lexicographic order.");
  auto dup = b->insert(bytes_of("b"), 3);
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message(), "Error inserting duplicate key: b.");
  // The empty key sorts before every key, so after "b" it is refused as out of order, not as a
  // duplicate.
  auto empty = b->insert({}, 0);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind, FstErrorKind::OutOfOrder);
  // 104 is above 'b' (98); the 255 byte makes the later error message print the key as a list of
  // byte values.
  ByteVec binary{104, 255};
  auto bin = b->insert(binary, 0);
  ASSERT_TRUE(bin) << "104 > 'b'";
  auto bad = b->insert(bytes_of("c"), 0);
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message().find("(Previous key was [104, 255].)"), std::string::npos);
  // The builder stays usable after refusals.
  ASSERT_TRUE(b->insert(bytes_of("z"), 9));
  auto bytes = b->finish_bytes();
  ASSERT_TRUE(bytes);
  auto fst = Fst::open(*bytes);
  ASSERT_TRUE(fst);
  // Three keys, b, the binary key and z: refused inserts add nothing.
  EXPECT_EQ(fst->len(), 3u);
  EXPECT_EQ(get(*fst, "b"), 1u);
  EXPECT_EQ(get(*fst, "z"), 9u);
}

TEST(FstLookup, RandomMapsAgreeWithStdMap) {
  std::mt19937_64 rng(7);
  for (int round = 0; round < 5; ++round) {
    std::map<std::string, std::uint64_t> expected;
    std::uniform_int_distribution<int> len(0, 12);
    // Round 0 draws 256 offsets, which the char cast wraps to cover every byte value; later rounds
    // use six letters so keys share long prefixes.
    std::uniform_int_distribution<int> byte(0, round == 0 ? 255 : 5);
    for (int i = 0; i < 3000; ++i) {
      std::string k;
      // Lengths start at 0, so the empty key can appear.
      int n = len(rng);
      for (int j = 0; j < n; ++j) k.push_back(static_cast<char>('a' + byte(rng)));
      // Shifting by a random amount spreads values over all magnitudes, from 0 up to the full 64
      // bits.
      expected[k] = rng() >> (rng() % 64);
    }
    // std::map orders std::string through char_traits<char>, which compares as unsigned char, so
    // entries come in the bytewise order the builder requires.
    std::vector<std::pair<std::string, std::uint64_t>> entries(expected.begin(), expected.end());
    auto fst = Fst::open(build(entries));
    ASSERT_TRUE(fst);
    EXPECT_EQ(fst->len(), expected.size());
    for (const auto& [k, v] : expected) ASSERT_EQ(get(*fst, k), v) << k;
    // Fresh random keys, mostly absent, must match the map's answer either way.
    for (int i = 0; i < 2000; ++i) {
      std::string k;
      int n = len(rng);
      for (int j = 0; j < n; ++j) k.push_back(static_cast<char>('a' + byte(rng)));
      auto it = expected.find(k);
      ASSERT_EQ(get(*fst, k), it == expected.end() ? std::nullopt : std::optional(it->second)) << k;
    }
  }
}

}  // namespace
}  // namespace lumidex::fst
