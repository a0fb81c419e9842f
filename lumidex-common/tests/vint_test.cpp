/*
 * Pins the VInt wire format with golden bytes and round trips, the failure messages, and how far
 * each reader advances the input. Also covers the bounded handling of huge counts and
 * CountingWriter's count through partial, failing, nested and buffered writers.
 */
#include <gtest/gtest.h>

#include <limits>

#include "lumidex-common/counting_writer.hpp"
#include "lumidex-common/hex.hpp"
#include "lumidex-common/vint.hpp"

using namespace lumidex::common;

namespace {

struct EncodeCase {
  const char* name;
  std::uint64_t value;
  const char* hex;
};

TEST(VInt, EncodesGoldenBytes) {
  // Each group is 7 bits, least significant first, with 0x80 set on the last. 300 is 44 + 2·128,
  // giving 0x2C then 0x82. 128 gives 00 81. u32 max is four full 0x7F groups (28 bits), then the
  // remaining 15 with the terminator as 0x8F.
  const EncodeCase cases[] = {
      {"zero", 0, "80"},
      {"127", 127, "FF"},
      {"128", 128, "00 81"},
      {"300", 300, "2C 82"},
      {"16384", 16384, "00 00 81"},
      {"u32 max", 4294967295ull, "7F 7F 7F 7F 8F"},
      {"u64 max", std::numeric_limits<std::uint64_t>::max(), "7F 7F 7F 7F 7F 7F 7F 7F 7F 81"},
  };
  for (const auto& c : cases) {
    ByteVec out;
    vint_serialize_u64(c.value, out);
    EXPECT_EQ(hex_encode(out), hex_encode(hex_decode(c.hex))) << c.name;
    std::uint8_t buf[10];
    // The raw-buffer form must report the same length as the appending form; ten bytes is the most
    // any 64-bit value takes.
    EXPECT_EQ(vint_serialize_into(c.value, buf), out.size()) << c.name;
    Bytes in(out);
    auto back = vint_read_u64(in);
    ASSERT_TRUE(back) << c.name;
    EXPECT_EQ(*back, c.value) << c.name;
    // A successful read consumes exactly the value's bytes and nothing more.
    EXPECT_TRUE(in.empty()) << c.name;
  }
}

TEST(VInt, ByteCountPerRange) {
  for (unsigned bits = 0; bits < 64; ++bits) {
    // A value with b significant bits needs ceil(b/7) bytes, and zero still needs one. 127 (7
    // bits) takes 1 byte, 255 (8 bits) takes 2.
    const std::uint64_t v = bits == 0 ? 0 : (std::uint64_t{1} << bits) - 1;
    EXPECT_EQ(vint_bytes(v).size(), std::max<std::size_t>(1, (bits + 6) / 7)) << "bits " << bits;
  }
}

TEST(VInt, U128MaxTakesNineteenBytes) {
  ByteVec out;
  // 128 bits make 18 full groups plus 2 bits, so 19 bytes. The last is 3 with the terminator bit,
  // 0x83.
  vint_serialize_u128(~u128{0}, out);
  ASSERT_EQ(out.size(), 19u);
  EXPECT_EQ(out.back(), 0x83);
}

struct ReadFailCase {
  const char* name;
  const char* hex;
  const char* message;
  std::size_t remaining;
};

TEST(VInt, ReadU64Failures) {
  // Running out of input empties it. Ten bytes with no terminator fail as invalid and leave the
  // input untouched, here all 11 bytes.
  const ReadFailCase cases[] = {
      {"empty", "", "Reach end of buffer while reading VInt", 0},
      {"no terminator", "7F 7F", "Reach end of buffer while reading VInt", 0},
      {"eleven bytes without terminator", "00 00 00 00 00 00 00 00 00 00 00",
       "Corrupted data. Invalid VInt 64", 11},
  };
  for (const auto& c : cases) {
    const ByteVec data = hex_decode(c.hex);
    Bytes in(data);
    auto r = vint_read_u64(in);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message, c.message) << c.name;
    EXPECT_EQ(r.error().kind, IoErrorKind::InvalidData) << c.name;
    EXPECT_EQ(in.size(), c.remaining) << c.name;
  }
}

TEST(VInt, ReadU32) {
  // The fifth byte is shifted by 28, so only its low four bits land in the value. Four 0x7F groups
  // plus 0xFF give 2^32 - 1, and the trailing byte stays unread.
  const ByteVec max = hex_decode("7F 7F 7F 7F FF 80");
  Bytes in(max);
  auto v = vint_read_u32(in);
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, 4294967295u);
  EXPECT_EQ(in.size(), 1u);

  // Empty input, five bytes without a terminator, and a terminator only in the sixth byte all fail
  // with the same 32-bit message.
  for (const char* bad : {"", "7F 7F 7F 7F 7F", "01 02 03 04 05 86"}) {
    const ByteVec data = hex_decode(bad);
    Bytes b(data);
    auto r = vint_read_u32(b);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message, "Corrupted data. Invalid VInt 32") << bad;
  }
}

TEST(VInt, PrefixedStringAndVec) {
  ByteVec text;
  write_vint_prefixed_bytes(std::string_view("héllo"), text);
  Bytes in(text);
  auto s = read_vint_prefixed_string(in);
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, "héllo");

  // A length beyond the input takes what remains.
  const ByteVec short_text = hex_decode("8A 61 62 63 64");
  Bytes st(short_text);
  auto s2 = read_vint_prefixed_string(st);
  ASSERT_TRUE(s2);
  EXPECT_EQ(*s2, "abcd");

  // Length 1 followed by 0xFF, which is not valid UTF-8.
  const ByteVec bad_utf8 = hex_decode("81 FF");
  Bytes bu(bad_utf8);
  auto s3 = read_vint_prefixed_string(bu);
  ASSERT_FALSE(s3);
  EXPECT_EQ(s3.error().message, "stream did not contain valid UTF-8");

  // Unlike the string reader, the byte reader fails when the count exceeds the rest: 3 announced,
  // 2 present.
  const ByteVec short_vec = hex_decode("83 01 02");
  Bytes sv(short_vec);
  auto v = read_vint_prefixed_vec(sv);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().message, "failed to fill whole buffer");
  EXPECT_EQ(v.error().kind, IoErrorKind::UnexpectedEof);

  // A hostile count near 2^64 is refused without reserving anything.
  const ByteVec huge = hex_decode("7F 7F 7F 7F 7F 7F 7F 7F 7F 81 01");
  Bytes hv(huge);
  EXPECT_FALSE(read_vint_prefixed_vec(hv));
  Bytes hl(huge);
  // The ten-byte count decodes to 2^64 - 1. The list reader accepts it but reserves at most one
  // slot. The next element, 0x01, has no terminator, so the read fails at the end of the buffer.
  auto list = read_vint_list(hl);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().message, "Reach end of buffer while reading VInt");
}

TEST(VInt, ListRoundTripThroughCountingWriter) {
  VecWriter sink;
  CountingWriter counting(sink);
  const std::uint64_t values[] = {0, 300, 1ull << 40};
  ASSERT_TRUE(write_vint_list(values, counting));
  // The counter must see exactly the bytes the sink received.
  EXPECT_EQ(counting.written_bytes(), sink.data().size());
  // The count 3 comes first as 0x83. 1 << 40 is five zero groups (35 bits), then 2^5 = 0x20 with
  // the terminator, 0xA0.
  EXPECT_EQ(hex_encode(sink.data()), "83 80 2C 82 00 00 00 00 00 A0");
  Bytes in(sink.data());
  auto back = read_vint_list(in);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, std::vector<std::uint64_t>(std::begin(values), std::end(values)));
}

TEST(VInt, ReadU64Le) {
  const ByteVec eight = hex_decode("01 02 03 04 05 06 07 08 09");
  Bytes in(eight);
  auto v = read_u64_le(in);
  ASSERT_TRUE(v);
  // Little-endian: the first byte is the lowest.
  EXPECT_EQ(*v, 0x0807060504030201ull);
  EXPECT_EQ(in.size(), 1u);

  const ByteVec seven = hex_decode("01 02 03 04 05 06 07");
  Bytes s(seven);
  auto r = read_u64_le(s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "failed to fill whole buffer");
  // A short read consumes the rest of the input.
  EXPECT_TRUE(s.empty());
}

// A writer that accepts at most `limit` bytes per call, or fails once `fail` is set.
class ChunkyWriter : public Writer {
 public:
  std::size_t limit = 3;
  bool fail = false;
  ByteVec data;
  // Accepts at most limit bytes per call, so write_all must loop; with fail set, nothing is
  // accepted.
  IoResult<std::size_t> write(Bytes b) override {
    if (fail) return io_fail(IoErrorKind::Other, "boom");
    const std::size_t n = std::min(limit, b.size());
    data.insert(data.end(), b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
  }
  IoResult<void> flush() override { return {}; }
};

TEST(CountingWriter, CountsAcceptedBytes) {
  ChunkyWriter inner;
  CountingWriter w(inner);
  const ByteVec ten(10, 7);
  // Ten bytes through a three-byte limit take four inner writes, yet the counter reports 10. The
  // empty write_all that follows adds nothing.
  ASSERT_TRUE(w.write_all(ten));
  ASSERT_TRUE(w.write_all(Bytes{}));
  EXPECT_EQ(w.written_bytes(), 10u);

  const ByteVec five(5, 1);
  const ByteVec three(3, 2);
  const Bytes bufs[] = {Bytes{}, Bytes(five), Bytes(three)};
  inner.limit = 100;
  auto n = w.write_vectored(bufs);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 5u);  // only the first non-empty buffer goes through
  EXPECT_EQ(w.written_bytes(), 15u);

  inner.fail = true;
  // The failed write accepted no bytes, so the count stays 15.
  EXPECT_FALSE(w.write_all(ten));
  EXPECT_EQ(w.written_bytes(), 15u);

  // Nested counters both count.
  VecWriter sink;
  CountingWriter outer(sink);
  // Each counter wraps the next, so one write is counted at both levels.
  CountingWriter nested(outer);
  ASSERT_TRUE(nested.write_all(five));
  EXPECT_EQ(nested.written_bytes(), 5u);
  EXPECT_EQ(outer.written_bytes(), 5u);

  // An owned buffered writer is finished through the counter.
  ByteVec file;
  // The five bytes stay buffered in BufferedFileWriter until finish pushes them into the vector.
  CountingWriter owned(std::make_unique<BufferedFileWriter>(std::make_unique<VecWriter>(&file)));
  ASSERT_TRUE(owned.write_all(five));
  EXPECT_TRUE(file.empty());
  ASSERT_TRUE(owned.finish());
  EXPECT_EQ(file.size(), 5u);
}

}  // namespace
