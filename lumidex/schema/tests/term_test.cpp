/*
 * Tests Term, the byte key of an indexed value: a 4-byte big-endian field number, one type-code
 * byte, then the value bytes. Numeric values are written so that byte order follows numeric order,
 * which the comparison test checks. Other tests cover reusing the buffer with setters, debug text
 * (including JSON paths and short values), type codes, JSON value types, and converting a Bound of
 * terms to value bytes. Facet text escaping and RFC 3339 parsing and formatting, which terms and
 * stored dates use, are tested here too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lumidex/schema/facet.hpp"
#include "lumidex/schema/term.hpp"
#include "lumidex-common/hex.hpp"

namespace lumidex::schema {
namespace {

common::ByteVec hex(std::string_view text) { return common::hex_decode(text); }
std::string to_hex(std::span<const std::uint8_t> bytes) { return common::hex_encode(bytes); }

TEST(TermTest, ValueBytesPerType) {
  struct Case {
    const char* name;
    Term term;
    const char* value_hex;
  };
  const Field f(1);
  // i64 values appear big-endian with the top bit flipped: min becomes all zeros, 0 becomes "80
  // 00…", and max becomes all ones. f64 keeps this order for positive values and inverts every bit
  // for negative ones, so -0.0 sorts just below 0.0. u64 and bool are plain big-endian.
  const Case cases[] = {
      {"i64 min", Term::from_field_i64(f, std::numeric_limits<std::int64_t>::min()),
       "00 00 00 00 00 00 00 00"},
      {"i64 -1", Term::from_field_i64(f, -1), "7f ff ff ff ff ff ff ff"},
      {"i64 0", Term::from_field_i64(f, 0), "80 00 00 00 00 00 00 00"},
      {"i64 1", Term::from_field_i64(f, 1), "80 00 00 00 00 00 00 01"},
      {"i64 max", Term::from_field_i64(f, std::numeric_limits<std::int64_t>::max()),
       "ff ff ff ff ff ff ff ff"},
      {"f64 0.0", Term::from_field_f64(f, 0.0), "80 00 00 00 00 00 00 00"},
      {"f64 -0.0", Term::from_field_f64(f, -0.0), "7f ff ff ff ff ff ff ff"},
      {"f64 1.0", Term::from_field_f64(f, 1.0), "bf f0 00 00 00 00 00 00"},
      {"f64 -1.0", Term::from_field_f64(f, -1.0), "40 0f ff ff ff ff ff ff"},
      {"f64 inf", Term::from_field_f64(f, INFINITY), "ff f0 00 00 00 00 00 00"},
      {"f64 -inf", Term::from_field_f64(f, -INFINITY), "00 0f ff ff ff ff ff ff"},
      {"u64 7", Term::from_field_u64(f, 7), "00 00 00 00 00 00 00 07"},
      {"bool true", Term::from_field_bool(f, true), "00 00 00 00 00 00 00 01"},
      {"date -1.5s truncates toward zero",
       Term::from_field_date(f, DateTime::from_timestamp_nanos(-1'500'000'000)),
       "7f ff ff ff c4 65 36 00"},
      {"text", Term::from_field_text(f, "ab"), "61 62"},
      {"empty text", Term::from_field_text(f, ""), ""},
      {"bytes", Term::from_field_bytes(f, hex("00 ff")), "00 ff"},
      {"facet", term_from_facet(f, *Facet::from_text("/a/b")), "61 00 62"},
      {"ip", Term::from_field_ip_addr(f, Ipv6Addr{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}),
       "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_hex(c.term.value_bytes()), to_hex(hex(c.value_hex))) << c.name;
    // Field(1) always gives the header "00 00 00 01", whatever the value type.
    EXPECT_EQ(to_hex(c.term.serialized().first(4)), "00 00 00 01") << c.name;
  }
}

TEST(TermTest, HeaderCarriesFieldBigEndianAndTypeByte) {
  const Term t = Term::from_field_u64(Field(0x01020304), 7);
  // "75" is the ASCII code of 'u', the U64 type code from the code string tested below. The length
  // is 4 + 1 + 8 = 13, and an empty text leaves only the 5-byte header.
  EXPECT_EQ(to_hex(t.serialized()), "01 02 03 04 75 00 00 00 00 00 00 00 07");
  EXPECT_EQ(t.field(), Field(0x01020304));
  EXPECT_EQ(t.typ(), TermValueType::U64);
  EXPECT_EQ(t.len(), 13u);
  EXPECT_EQ(Term::from_field_text(Field(2), "").len(), 5u);
}

// Each adjacent pair must compare in numeric order as terms, including -0.0 before 0.0 and the
// infinities at the ends; f64_to_u64 must also convert back exactly.
TEST(TermTest, NumericBytesSortLikeTheNumbers) {
  const double doubles[] = {-INFINITY, -1.0, -0.0, 0.0, 1e-300, 1.0, 2.5, INFINITY};
  for (std::size_t i = 1; i < std::size(doubles); ++i) {
    EXPECT_LT(Term::from_field_f64(Field(0), doubles[i - 1]),
              Term::from_field_f64(Field(0), doubles[i]))
        << doubles[i];
    EXPECT_EQ(u64_to_f64(f64_to_u64(doubles[i])), doubles[i]);
  }
  EXPECT_LT(Term::from_field_i64(Field(0), -5), Term::from_field_i64(Field(0), 3));
}

// set_field_and_type cuts off the old value, so the longer text from before leaves no bytes behind
// when the term becomes a 13-byte u64.
TEST(TermTest, SettersReuseTheBuffer) {
  Term t = Term::with_capacity(16);
  t.set_field_and_type(Field(3), TermValueType::Str);
  t.set_text("a longer text");
  t.set_field_and_type(Field(4), TermValueType::U64);
  t.set_u64(9);
  EXPECT_EQ(to_hex(t.serialized()), "00 00 00 04 75 00 00 00 00 00 00 00 09");
}

TEST(TermTest, DebugText) {
  auto json = Term::with_capacity(0);
  json.set_field_and_type(Field(1), TermValueType::Json);
  // In a JSON term value, "01" separates path segments and "00" ends the path. Then come the
  // value's type code ('i' for I64) and its value bytes, giving path a.b and -5.
  json.append_bytes(hex("61 01 62 00 69 7f ff ff ff ff ff ff fb"));
  auto json_no_end = Term::with_capacity(0);
  json_no_end.set_field_and_type(Field(1), TermValueType::Json);
  json_no_end.append_bytes(hex("61 62"));
  auto short_u64 = Term::with_capacity(0);
  short_u64.set_field_and_type(Field(3), TermValueType::U64);
  short_u64.append_bytes(hex("01"));
  struct Case {
    const char* name;
    Term term;
    const char* expected;
  };
  // A JSON path without an end marker, or a u64 value shorter than 8 bytes, still gives debug
  // text, with the value part left empty. Strings are quoted with escapes, and a whole f64 is
  // printed without a fraction.
  const Case cases[] = {
      {"u64", Term::from_field_u64(Field(2), 7), "Term(field=2, type=U64, 7)"},
      {"json i64", json, "Term(field=1, type=Json, path=a.b, type=I64, -5)"},
      {"json without end of path", json_no_end, "Term(field=1, type=Json, )"},
      {"short u64", short_u64, "Term(field=3, type=U64, )"},
      {"str", Term::from_field_text(Field(0), "a\"b"), "Term(field=0, type=Str, \"a\\\"b\")"},
      {"i64", Term::from_field_i64(Field(0), -3), "Term(field=0, type=I64, -3)"},
      {"f64", Term::from_field_f64(Field(0), 1.5), "Term(field=0, type=F64, 1.5)"},
      {"f64 whole", Term::from_field_f64(Field(0), 1.0), "Term(field=0, type=F64, 1)"},
      {"bool", Term::from_field_bool(Field(0), true), "Term(field=0, type=Bool, true)"},
      {"date", Term::from_field_date(Field(0), DateTime::from_timestamp_secs(1609459200)),
       "Term(field=0, type=Date, 2021-01-01T00:00:00Z)"},
      {"bytes", Term::from_field_bytes(Field(0), hex("01 02 ff")),
       "Term(field=0, type=Bytes, [1, 2, 255])"},
      {"facet", term_from_facet(Field(0), *Facet::from_text("/a\\/b/c")),
       "Term(field=0, type=Facet, Facet(/a\\/b/c))"},
      {"ip loopback",
       Term::from_field_ip_addr(Field(0), Ipv6Addr{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}),
       "Term(field=0, type=IpAddr, ::1)"},
      {"ip mapped",
       Term::from_field_ip_addr(Field(0),
                                Ipv6Addr{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 10, 0, 0, 1}),
       "Term(field=0, type=IpAddr, ::ffff:10.0.0.1)"},
      {"ip", Term::from_field_ip_addr(Field(0), Ipv6Addr{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0,
                                                         0, 0, 0, 0, 0, 1}),
       "Term(field=0, type=IpAddr, 2001:db8::1)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.term.debug().value_or("<none>"), c.expected) << c.name;
  }
}

// Each FieldTypeKind index maps to the character at the same index, so the codes must stay in
// variant order.
TEST(TermTest, TypeCodesFollowTheFieldTypeOrder) {
  const char codes[] = "suifodhbjp";
  for (std::size_t i = 0; i < kFieldTypeCount; ++i) {
    EXPECT_EQ(static_cast<char>(term_value_type_of(static_cast<FieldTypeKind>(i))), codes[i]) << i;
  }
}

// json_value_type gives nothing for a non-JSON term and for a JSON term whose path has no end
// marker.
TEST(TermTest, JsonValueType) {
  auto json = [](std::string_view value_hex) {
    auto t = Term::with_capacity(0);
    t.set_field_and_type(Field(0), TermValueType::Json);
    t.append_bytes(hex(value_hex));
    return t;
  };
  EXPECT_EQ(Term::from_field_text(Field(0), "x").json_value_type(), std::nullopt);
  EXPECT_EQ(json("61 62").json_value_type(), std::nullopt);
  EXPECT_EQ(json("61 00 69").json_value_type(), TermValueType::I64);
}

TEST(TermDeathTest, InvalidTypeCodeStopsTheEngine) {
  auto t = Term::with_capacity(0);
  // Byte 4 is the type-code byte after the 4-byte field number; 'z' matches no type, so reading
  // typ() ends the process.
  t.buffer()[4] = 'z';
  EXPECT_DEATH((void)t.typ(), "The term has an invalid type code");
  auto json = Term::with_capacity(0);
  json.set_field_and_type(Field(0), TermValueType::Json);
  json.append_bytes(hex("61 00"));
  // When the path ends but no type byte follows, that is treated as an invalid type code and also
  // ends the process.
  EXPECT_DEATH((void)json.json_value_type(), "The term has an invalid type code");
}

// Only the value bytes are kept; the field and type header is dropped, and included, excluded or
// unbounded stays the same.
TEST(TermTest, ValueBytesBounds) {
  using B = Bound<std::vector<std::uint8_t>>;
  EXPECT_EQ(term_value_bytes_to_vec(Bound<Term>::included(Term::from_field_text(Field(0), ""))),
            B::included({}));
  EXPECT_EQ(term_value_bytes_to_vec(Bound<Term>::excluded(Term::from_field_text(Field(0), "a"))),
            B::excluded({'a'}));
  EXPECT_EQ(term_value_bytes_to_vec(Bound<Term>::unbounded()), B::unbounded());
}

TEST(FacetTest, TextRoundTrips) {
  struct Case {
    const char* text;
    std::string encoded;
    const char* written;
  };
  // Segments are joined with NUL bytes in the encoded form. A backslash escapes '/' or '\'. A
  // trailing lone backslash is dropped, so "/a\\" encodes as "a" and writes back as "/a". Writing
  // and parsing again gives the same encoding each time.
  const Case cases[] = {
      {"/", "", "/"},
      {"/a/b", std::string("a\0b", 3), "/a/b"},
      {"/a//b", std::string("a\0\0b", 4), "/a//b"},
      {"/a/", std::string("a\0", 2), "/a/"},
      {"/a\\/b", "a/b", "/a\\/b"},
      {"/a\\\\b", "a\\b", "/a\\\\b"},
      {"/a\\", "a", "/a"},
  };
  for (const auto& c : cases) {
    auto facet = Facet::from_text(c.text);
    ASSERT_TRUE(facet.has_value()) << c.text;
    EXPECT_EQ(facet->encoded_str(), c.encoded) << c.text;
    EXPECT_EQ(facet->to_string(), c.written) << c.text;
    EXPECT_EQ(Facet::from_text(facet->to_string())->encoded_str(), c.encoded) << c.text;
  }
  EXPECT_EQ(Facet::root().debug(), "Facet(/)");
}

// Text without a leading '/' is refused, empty text included, and the message quotes the input.
TEST(FacetTest, RefusesTextWithoutLeadingSlash) {
  for (const char* text : {"", "a/b"}) {
    auto facet = Facet::from_text(text);
    ASSERT_FALSE(facet.has_value()) << text;
    EXPECT_EQ(facet.error().display(),
              std::string("Failed to parse the facet string: '") + text + "'");
  }
}

TEST(DateTimeTest, ParsesAndFormatsRfc3339) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> nanos;
  };
  // Offsets are converted to UTC, and 'T' and 'Z' may be lowercase. Digits after the ninth
  // fractional one are cut off. A missing time, missing offset, trailing text, a '.' with no
  // digits, an invalid date or hour, a year past 9999 after conversion, or a time past the 64-bit
  // nanosecond range is refused.
  const Case cases[] = {
      {"2021-01-01T00:00:00Z", 1609459200LL * 1'000'000'000},
      {"2021-01-01T01:00:00+01:00", 1609459200LL * 1'000'000'000},
      {"2020-12-31T23:00:00-01:00", 1609459200LL * 1'000'000'000},
      {"1970-01-01T00:00:00.5z", 500'000'000},
      {"1969-12-31T23:59:59.999999999Z", -1},
      {"1970-01-01t00:00:00.1234567891Z", 123'456'789},
      {"2024-02-29T00:00:00Z", 1709164800LL * 1'000'000'000},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2021-01-01", std::nullopt},
      {"2021-01-01T00:00:00", std::nullopt},
      {"2021-01-01T00:00:00Zx", std::nullopt},
      {"2021-13-01T00:00:00Z", std::nullopt},
      {"2021-01-01T24:00:00Z", std::nullopt},
      {"2021-01-01T00:00:00.Z", std::nullopt},
      {"9999-12-31T23:30:00-01:00", std::nullopt},  // year 10000 in UTC
      {"3000-01-01T00:00:00Z", std::nullopt},       // beyond 64-bit nanoseconds
      {"2021", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = parse_rfc3339(c.text);
    if (!c.nanos) {
      EXPECT_FALSE(got.has_value()) << c.text;
    } else {
      ASSERT_TRUE(got.has_value()) << c.text;
      EXPECT_EQ(got->nanos, *c.nanos) << c.text;
    }
  }
  // Formatting always uses 'Z' and drops trailing zero fraction digits: 500000000 ns is written as
  // ".5", and whole seconds have no fraction at all.
  EXPECT_EQ(format_rfc3339(DateTime{-1}), "1969-12-31T23:59:59.999999999Z");
  EXPECT_EQ(format_rfc3339(DateTime{500'000'000}), "1970-01-01T00:00:00.5Z");
  EXPECT_EQ(format_rfc3339(DateTime::from_timestamp_secs(1609459200)), "2021-01-01T00:00:00Z");
}

}  // namespace
}  // namespace lumidex::schema
