/*
 * Tests the bit packer and unpacker together. Each test packs values through the pack helper or
 * BitPacker directly and checks the results: exact golden bytes for fixed widths, width changes
 * mid-stream, width validation, single reads at the end of the data, and range queries against a
 * naive scan. Two tests check that the scalar and AVX2 forms of both the block decoder and the
 * index filter give the same results.
 */
#include <gtest/gtest.h>

#include <random>

#include "lumidex-bitpacker/bit_unpacker.hpp"
#include "lumidex-bitpacker/bitpacker.hpp"
#include "lumidex-bitpacker/unpack32.hpp"
#include "lumidex-common/hex.hpp"

using namespace lumidex::bitpacker;
using lumidex::common::ByteVec;
using lumidex::common::hex_decode;
using lumidex::common::hex_encode;

namespace {

ByteVec pack(const std::vector<std::uint64_t>& values, std::uint32_t num_bits) {
  ByteVec out;
  BitPacker p;
  for (auto v : values) p.write(v, num_bits, out);
  p.flush(out);
  return out;
}

// The boundary around 2^56: 2^56 - 1 needs 56 bits, while 2^56 jumps to 64.
TEST(BitPacker, ComputeNumBits) {
  const std::pair<std::uint64_t, std::uint32_t> cases[] = {
      {0, 0}, {1, 1}, {255, 8}, {256, 9}, {(1ull << 56) - 1, 56}, {1ull << 56, 64}, {~0ull, 64}};
  for (auto [v, bits] : cases) EXPECT_EQ(compute_num_bits(v), bits) << v;
}

struct GoldenCase {
  const char* name;
  std::vector<std::uint64_t> values;
  std::uint32_t num_bits;
  const char* hex;
};

// Each case checks the exact bytes, a length of ceil(count * width / 8), and that get reads every
// value back; width 0 writes nothing and reads zero. Width 1 packs 1,0,1,1,0,0,0,1 lowest bit
// first into 0x8D, with the ninth value in 0x01; width 2 gives 1 + (2 << 2) + (3 << 4) = 0x39.
TEST(BitPacker, GoldenStreams) {
  const GoldenCase cases[] = {
      {"width 0", {5, 0, 9}, 0, ""},
      {"width 1", {1, 0, 1, 1, 0, 0, 0, 1, 1}, 1, "8D 01"},
      {"width 2", {1, 2, 3}, 2, "39"},
      {"width 9", {0x1FF}, 9, "FF 01"},
      {"width 9 pair", {0x1FF, 0x001}, 9, "FF 03 00"},
      {"width 56", {0x11223344556677, 0xFFFFFFFFFFFFFF}, 56,
       "77 66 55 44 33 22 11 FF FF FF FF FF FF FF"},
      {"width 64", {0x0102030405060708ull, ~0ull}, 64, "08 07 06 05 04 03 02 01 FF FF FF FF FF FF FF FF"},
  };
  for (const auto& c : cases) {
    const ByteVec out = pack(c.values, c.num_bits);
    EXPECT_EQ(hex_encode(out), hex_encode(hex_decode(c.hex))) << c.name;
    EXPECT_EQ(out.size(), (c.values.size() * c.num_bits + 7) / 8) << c.name;
    BitUnpacker u(c.num_bits);
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      EXPECT_EQ(u.get(static_cast<std::uint32_t>(i), out), c.num_bits == 0 ? 0 : c.values[i]) << c.name << " #" << i;
    }
  }
}

// Each 64-bit write fills the buffer and emits 8 bytes at once, so the final flush adds nothing;
// byte 8 is the low byte of the second value, 1 * 0x0101010101010101.
TEST(BitPacker, EightWideValuesThenEmptyFlush) {
  ByteVec out;
  BitPacker p;
  for (std::uint64_t i = 0; i < 8; ++i) p.write(i * 0x0101010101010101ull, 64, out);
  EXPECT_EQ(out.size(), 64u);
  p.flush(out);
  EXPECT_EQ(out.size(), 64u);
  EXPECT_EQ(out[8], 1);
}

TEST(BitPacker, WidthChangeMidStream) {
  ByteVec out;
  BitPacker p;
  p.write(0x5, 3, out);    // bits 0..2
  p.write(0x3FF, 10, out);  // bits 3..12
  p.write(0x1, 1, out);    // bit 13
  p.flush(out);
  // 0b1_1111111111_101 = 0x3FFD
  EXPECT_EQ(hex_encode(out), "FD 3F");
}

// Widths 57 to 63 and anything above 64 are refused.
TEST(BitUnpacker, WidthValidation) {
  EXPECT_TRUE(BitUnpacker::try_new(56));
  EXPECT_TRUE(BitUnpacker::try_new(64));
  for (std::uint32_t bad : {57u, 63u, 65u}) EXPECT_FALSE(BitUnpacker::try_new(bad)) << bad;
}

// With 37 values, the last reads lie within 8 bytes of the end and go through get_slow; at 1 bit
// the whole stream is 5 bytes, so every read does.
TEST(BitUnpacker, LastValuesNearTheEnd) {
  for (std::uint32_t bits : {1u, 7u, 13u, 31u, 33u, 56u, 64u}) {
    std::mt19937_64 rng(bits);
    std::vector<std::uint64_t> values(37);
    const std::uint64_t mask = bits == 64 ? ~0ull : (1ull << bits) - 1;
    for (auto& v : values) v = rng() & mask;
    const ByteVec out = pack(values, bits);
    BitUnpacker u(bits);
    for (std::size_t i = 0; i < values.size(); ++i) {
      EXPECT_EQ(u.get(static_cast<std::uint32_t>(i), out), values[i]) << "bits " << bits << " #" << i;
    }
  }
}

// At width 0 every index reads 0, so a range containing 0 returns all rows 3 to 6 and a range
// starting at 1 returns none.
TEST(BitUnpacker, Width0ReadsZeroOnEmptyData) {
  BitUnpacker u(0);
  EXPECT_EQ(u.get(12345, {}), 0u);
  std::vector<std::uint32_t> out{9, 9};
  ASSERT_TRUE(u.get_ids_for_value_range(0, 5, 3, 7, {}, out));
  EXPECT_EQ(out, (std::vector<std::uint32_t>{3, 4, 5, 6}));
  ASSERT_TRUE(u.get_ids_for_value_range(1, 5, 3, 7, {}, out));
  EXPECT_TRUE(out.empty());
}

std::vector<std::uint32_t> naive_ids(const std::vector<std::uint64_t>& values, std::uint64_t lo, std::uint64_t hi,
                                     std::uint32_t first, std::uint32_t last) {
  std::vector<std::uint32_t> ids;
  for (std::uint32_t i = first; i < last; ++i)
    if (values[i] >= lo && values[i] <= hi) ids.push_back(i);
  return ids;
}

TEST(BitUnpacker, IdsForValueRangeMatchNaiveScan) {
  struct RangeCase {
    std::uint32_t first, last;
  };
  // The ranges sit around block edges: [0, 39) has ramp 8 plus 31 values, too short for a block;
  // [0, 40) and [8, 48) hold exactly one block; [250, 300) ends at the end of the data.
  const RangeCase ranges[] = {{0, 0}, {0, 39}, {0, 40}, {8, 48}, {3, 200}, {5, 37}, {0, 300}, {250, 300}};
  // Widths up to 33 also cover the per-value path taken above 32 bits.
  for (std::uint32_t bits = 0; bits <= 33; ++bits) {
    std::mt19937_64 rng(bits * 7 + 1);
    std::vector<std::uint64_t> values(300);
    const std::uint64_t mask = (1ull << bits) - 1;
    for (auto& v : values) v = rng() & mask;
    const ByteVec data = pack(values, bits);
    BitUnpacker u(bits);
    const std::uint64_t lo = mask / 4, hi = mask / 2 + 1;
    for (const auto& r : ranges) {
      std::vector<std::uint32_t> out(5, 77);  // stale content must vanish
      ASSERT_TRUE(u.get_ids_for_value_range(lo, hi, r.first, r.last, data, out));
      EXPECT_EQ(out, naive_ids(values, lo, hi, r.first, r.last))
          << "bits " << bits << " rows " << r.first << ".." << r.last;
    }
  }
}

// Five 6-bit values fill 4 bytes. A start of 2^32 matches nothing, an end of ~0 is clamped, six
// rows need 5 bytes and are refused, and a row range near 2^32 is refused by the 64-bit size
// check.
TEST(BitUnpacker, IdsForValueRangeBoundsAndRefusal) {
  const std::vector<std::uint64_t> values{0, 10, 20, 30, 40};
  const ByteVec data = pack(values, 6);
  BitUnpacker u(6);
  std::vector<std::uint32_t> out;
  ASSERT_TRUE(u.get_ids_for_value_range(10, 30, 0, 5, data, out));
  EXPECT_EQ(out, (std::vector<std::uint32_t>{1, 2, 3}));
  ASSERT_TRUE(u.get_ids_for_value_range(1ull << 32, ~0ull, 0, 5, data, out));
  EXPECT_TRUE(out.empty());
  ASSERT_TRUE(u.get_ids_for_value_range(30, ~0ull, 0, 5, data, out));
  EXPECT_EQ(out, (std::vector<std::uint32_t>{3, 4}));
  auto refused = u.get_ids_for_value_range(0, 100, 0, 6, data, out);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Requested index is out of bounds.");
  EXPECT_FALSE(u.get_ids_for_value_range(0, 100, 0xFFFFFFF0u, 0xFFFFFFFFu, data, out));
}

// 32 values of w bits pack to exactly 4*w bytes. Decoding runs once without slack and again with
// 0xFF slack bytes, which must not change any value. The explicit AVX2 decoder is checked only on
// CPUs that have AVX2.
TEST(BitUnpacker, ScalarAndAvx2AgreeOnEveryWidth) {
  std::mt19937_64 rng(42);
  for (std::uint32_t bits = 0; bits <= 32; ++bits) {
    std::vector<std::uint64_t> values(32);
    const std::uint64_t mask = (1ull << bits) - 1;
    for (auto& v : values) v = rng() & mask;
    ByteVec data = pack(values, bits);
    ASSERT_EQ(data.size(), 4u * bits);
    std::uint32_t scalar[32], any[32];
    unpack32_scalar(bits, data.data(), scalar);
    unpack32(bits, data.data(), any, data.size());  // no slack: the scalar decoder serves
    for (int i = 0; i < 32; ++i) EXPECT_EQ(any[i], values[i]) << "bits " << bits << " #" << i;
    data.resize(data.size() + kUnpack32Avx2Slack, 0xFF);  // slack bytes must not leak into values
    unpack32(bits, data.data(), any, data.size());
    for (int i = 0; i < 32; ++i) {
      EXPECT_EQ(scalar[i], values[i]) << "bits " << bits << " #" << i;
      EXPECT_EQ(any[i], values[i]) << "bits " << bits << " #" << i;
    }
    if (has_avx2()) {
      std::uint32_t avx[32];
      unpack32_avx2(bits, data.data(), avx);
      for (int i = 0; i < 32; ++i) EXPECT_EQ(avx[i], values[i]) << "avx2 bits " << bits << " #" << i;
    }
  }
}

// Values with and without the high bit set exercise the sign flip in the AVX2 compare. Lengths
// around 8 cover the vector body and the scalar tail, and the range 60..20 (start above end) keeps
// nothing.
TEST(FilterVec, ScalarAndAvx2Agree) {
  std::mt19937 rng(7);
  for (std::size_t len : {0u, 1u, 7u, 8u, 9u, 31u, 64u, 1001u}) {
    std::vector<std::uint32_t> input(len);
    for (auto& v : input) v = rng() % 100 + (rng() % 2 ? 0x80000000u : 0);
    for (auto [lo, hi] : {std::pair{10u, 50u}, std::pair{0u, 0xFFFFFFFFu}, std::pair{0x80000005u, 0x80000060u},
                          std::pair{60u, 20u}}) {
      auto a = input, b = input;
      filter_vec_scalar(lo, hi, 1000, a);
      filter_vec_avx2(lo, hi, 1000, b);
      EXPECT_EQ(a, b) << "len " << len << " range " << lo << ".." << hi;
      std::vector<std::uint32_t> expected;
      for (std::size_t j = 0; j < input.size(); ++j)
        if (input[j] >= lo && input[j] <= hi) expected.push_back(1000 + static_cast<std::uint32_t>(j));
      EXPECT_EQ(a, expected) << "len " << len;
    }
  }
}

}  // namespace
