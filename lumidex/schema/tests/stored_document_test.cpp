/*
 * Tests the stored-document byte format. A document's stored values are written with
 * serialize_document against a four-field schema and read back with deserialize_document. Single
 * values go through serialize_document_value and, for reading, read_value_type_code followed by
 * decode_document_value. Golden bytes fix the layout: a value count, a 4-byte little-endian field
 * id, a type code, then the value. The tests check which precision the format drops (dates, text
 * of pre-tokenized fields) and which it keeps. Damaged input, such as short buffers, bad codes,
 * invalid UTF-8, huge counts, deep nesting or bit flips, must give an error rather than a crash or
 * a partial result.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "lumidex-common/hex.hpp"
#include "lumidex/schema/stored_document.hpp"

namespace lumidex::schema {
namespace {

common::ByteVec hex(std::string_view text) { return common::hex_decode(text); }
std::string to_hex(std::span<const std::uint8_t> bytes) { return common::hex_encode(bytes); }

// Fields 0..3: stored text, unstored text, stored json, stored u64.
Schema stored_schema() {
  // Field numbers follow insertion order, so title is 0, body 1, attrs 2 and id 3; the golden
  // bytes and Field(n) values below depend on that order.
  SchemaBuilder b;
  b.add_text_field("title", TextOptions{.stored = true});
  b.add_text_field("body", TextOptions{});
  b.add_field(FieldEntry::create("attrs", FieldType::json_object({.stored = true})));
  b.add_u64_field("id", {.indexed = true, .stored = true});
  return std::move(b).build();
}

// A failed serialization is recorded as a test failure, but whatever bytes were written are still
// returned, so the caller's byte comparison also fails.
common::ByteVec encode(const IndexDocument& doc) {
  common::ByteVec out;
  auto r = serialize_document(stored_schema(), doc, out);
  EXPECT_TRUE(r.has_value());
  return out;
}

// Token 0 covers "Hi" and token 1 covers "there" by byte offsets into the text; the token texts
// differ from the slices ("hi", "THERE"), so a round trip shows they are stored as given.
tokenizer::PreTokenizedString sample_pre_tokenized() {
  tokenizer::PreTokenizedString p;
  p.text = "Hi there";
  p.tokens.push_back({0, 2, 0, "hi", 1});
  p.tokens.push_back({3, 8, 1, "THERE", 2});
  return p;
}

// Field 1 (body) is unstored, so its values are left out of the output; a document with only
// unstored values encodes exactly like an empty one.
TEST(StoredDocumentTest, GoldenBytes) {
  IndexDocument u64_doc;
  u64_doc.add_u64(Field(3), 7);
  IndexDocument unstored_only;
  unstored_only.add_text(Field(1), "not stored");
  IndexDocument mixed;
  mixed.add_text(Field(0), "ab");
  mixed.add_text(Field(1), "skipped");
  mixed.add_u64(Field(3), 1);
  // An empty text is still a stored value and must appear in the output and survive decoding.
  mixed.add_text(Field(0), "");

  struct Case {
    const char* name;
    IndexDocument doc;
    const char* bytes;
  };
  // The field id follows the count as 4 bytes little-endian: Field(3) is written "03 00 00 00".
  const Case cases[] = {
      {"u64 7 in field 3", u64_doc, "81 03 00 00 00 01 07 00 00 00 00 00 00 00"},
      {"empty document", IndexDocument{}, "80"},
      {"only unstored fields", unstored_only, "80"},
      {"stored values in document order", mixed,
       "83 00 00 00 00 00 82 61 62 03 00 00 00 01 01 00 00 00 00 00 00 00 00 00 00 00 00 80"},
  };
  for (const auto& c : cases) {
    const auto bytes = encode(c.doc);
    EXPECT_EQ(to_hex(bytes), to_hex(hex(c.bytes))) << c.name;
    auto back = deserialize_document(bytes);
    ASSERT_TRUE(back.has_value()) << c.name << ": " << back.error().display();
    // The expected decoded document is the input without Field(1), which is the only unstored
    // field in stored_schema.
    IndexDocument stored_part;
    for (const auto& fv : c.doc.field_values()) {
      if (fv.field != Field(1)) stored_part.add_field_value(fv.field, fv.value);
    }
    EXPECT_EQ(*back, stored_part) << c.name;
  }
}

// Each value is encoded alone, decoded from its type code, and compared with the original.
TEST(StoredDocumentTest, ValueEncodings) {
  struct Case {
    const char* name;
    OwnedValue value;
    const char* bytes;
  };
  const Ipv6Addr loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  ValueObject object;
  object.emplace("b", OwnedValue::from_bool(true));
  object.emplace("a", OwnedValue::null());
  // Object members are written ordered by key, so "a" comes before "b" even though "b" was added
  // first.
  const Case cases[] = {
      {"null", OwnedValue::null(), "0b"},
      {"text", OwnedValue::from_str("hé"), "00 83 68 c3 a9"},
      {"i64 -2", OwnedValue::from_i64(-2), "02 fe ff ff ff ff ff ff ff"},
      {"f64 0.0", OwnedValue::from_f64(0.0), "06 00 00 00 00 00 00 00 80"},
      {"f64 1.0", OwnedValue::from_f64(1.0), "06 00 00 00 00 00 00 f0 bf"},
      {"f64 -0.0", OwnedValue::from_f64(-0.0), "06 ff ff ff ff ff ff ff 7f"},
      {"date -1500 ns is -1 us", OwnedValue::from_date(DateTime{-1500}), "05 ff ff ff ff ff ff ff ff"},
      {"facet", OwnedValue::from_facet(*Facet::from_text("/a/b")), "03 83 61 00 62"},
      {"bytes", OwnedValue::from_bytes({1, 2}), "04 82 01 02"},
      {"ip ::1", OwnedValue::from_ip_addr(loopback), "0a 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {"bool", OwnedValue::from_bool(false), "09 00"},
      {"array", OwnedValue::from_array({OwnedValue::from_u64(1), OwnedValue::null()}),
       "0c 82 01 01 00 00 00 00 00 00 00 0b"},
      {"object in key order", OwnedValue::from_object(object), "0d 84 00 81 61 0b 00 81 62 09 01"},
      {"pre-tokenized in an array", OwnedValue::from_array({OwnedValue::from_pre_tokenized({"x", {}})}),
       "0c 81 07 00 98 7b 22 74 65 78 74 22 3a 22 78 22 2c 22 74 6f 6b 65 6e 73 22 3a 5b 5d 7d"},
  };
  for (const auto& c : cases) {
    common::ByteVec out;
    ASSERT_TRUE(serialize_document_value(owned_value_as_value(c.value), out).has_value()) << c.name;
    EXPECT_EQ(to_hex(out), to_hex(hex(c.bytes))) << c.name;
    // Bytes is a view that decode_document_value advances, so an empty view afterwards means the
    // decoder used exactly the bytes the encoder wrote.
    common::Bytes input(out);
    auto tag = read_value_type_code(input);
    ASSERT_TRUE(tag.has_value()) << c.name;
    auto back = decode_document_value(*tag, input);
    ASSERT_TRUE(back.has_value()) << c.name << ": " << back.error().display();
    EXPECT_TRUE(input.empty()) << c.name;
    // Dates are stored at microsecond precision (-1500 ns is written as -1 µs), so a decoded date
    // need not equal the original and is not compared.
    if (c.value.kind() != ValueKind::Date) {
      EXPECT_EQ(*back, c.value) << c.name;
    }
  }
}

// As the direct value of a field, a pre-tokenized string is written as its plain text. Inside an
// array it keeps its tokens.
TEST(StoredDocumentTest, RoundTripsKeepWhatTheFormatKeeps) {
  IndexDocument doc;
  doc.add_field_value(Field(0), OwnedValue::from_pre_tokenized(sample_pre_tokenized()));
  doc.add_field_value(Field(2), OwnedValue::from_array({OwnedValue::from_pre_tokenized(sample_pre_tokenized())}));
  doc.add_field_value(Field(3), OwnedValue::from_date(DateTime{-1500}));
  doc.add_field_value(Field(3), OwnedValue::from_date(DateTime{-1}));
  doc.add_field_value(Field(3), OwnedValue::from_f64(-0.0));
  auto back = deserialize_document(encode(doc));
  ASSERT_TRUE(back.has_value()) << back.error().display();
  const auto& values = back->field_values();
  ASSERT_EQ(values.size(), 5u);
  EXPECT_EQ(values[0].value, OwnedValue::from_str("Hi there"));  // its own value: text only
  ASSERT_NE(values[1].value.as_array(), nullptr);
  EXPECT_EQ(*values[1].value.as_array()->at(0).as_pre_tokenized(), sample_pre_tokenized());
  // Nanoseconds are cut toward zero when a date is stored: -1500 ns becomes -1 µs and reads back
  // as -1000 ns, while -1 ns becomes 0.
  EXPECT_EQ(values[2].value.as_date()->nanos, -1000);
  EXPECT_EQ(values[3].value.as_date()->nanos, 0);
  // Negative zero keeps its sign bit through the stored f64 encoding.
  EXPECT_TRUE(std::signbit(*values[4].value.as_f64()));
}

// Each input is a whole document. Reading must fail with the exact message, never stop early and
// return fewer values.
TEST(StoredDocumentTest, DecodingFailuresAreReportedNeverTruncated) {
  struct Case {
    const char* name;
    const char* bytes;  // a whole document
    const char* error;
  };
  // "01" starts a count but has no final byte, so the VInt runs off the end. In the extended-code
  // cases, the byte after code 07 chooses the extended type, and only 0 (pre-tokenized, read as
  // JSON) is accepted. An object's count includes keys and values, so an odd count means a key
  // with no value. The huge counts fail because the bytes run out, not because space is reserved
  // up front.
  const Case cases[] = {
      {"no count", "", "The value could not be read: Reach end of buffer while reading VInt"},
      {"count without end", "01", "The value could not be read: Reach end of buffer while reading VInt"},
      {"short field id", "81 00 00", "The value could not be read: failed to fill whole buffer"},
      {"no type byte", "81 00 00 00 00", "The value could not be read: failed to fill whole buffer"},
      {"type 14", "81 00 00 00 00 0e", "The value could not be read: No field type is associated with code 14"},
      {"extended 1", "81 00 00 00 00 07 01",
       "The value could not be read: No extended field type is associated with code 1"},
      {"extended without code", "81 00 00 00 00 07", "The value could not be read: failed to fill whole buffer"},
      {"bool 2", "81 00 00 00 00 09 02",
       "The value could not be read: invalid bool value on deserialization, data corrupted"},
      {"short u64", "81 00 00 00 00 01 07 00", "The value could not be read: failed to fill whole buffer"},
      {"text longer than the input", "81 00 00 00 00 00 85 61 62",
       "The value could not be read: failed to fill whole buffer"},
      {"bytes longer than the input", "81 00 00 00 00 04 85 61 62",
       "The value could not be read: failed to fill whole buffer"},
      {"text not UTF-8", "81 00 00 00 00 00 81 ff",
       "The value could not be read: stream did not contain valid UTF-8"},
      {"object key not a text", "81 00 00 00 00 0d 82 01 00 00 00 00 00 00 00 00 0b",
       "Type Mismatch: Expected String but found U64"},
      {"object with an odd count", "81 00 00 00 00 0d 81 00 81 61",
       "The value could not be read: object with an odd number of elements: a key without a value"},
      {"huge value count", "7f 7f 7f 7f 7f 7f 7f 7f 81 00 00 00 00 0b",
       "The value could not be read: failed to fill whole buffer"},
      {"huge array count", "81 00 00 00 00 0c 7f 7f 7f 7f 8f 0b",
       "The value could not be read: failed to fill whole buffer"},
      {"pre-tokenized missing tokens", "81 00 00 00 00 07 00 8a 7b 22 74 65 78 74 22 3a 22 22 7d",
       "The value could not be read: Failed to parse string data as PreTokenizedString."},
      {"json object that is an array", "81 00 00 00 00 08 5b 5d", nullptr},
      {"json object cut short", "81 00 00 00 00 08 7b 22 61 22", nullptr},
  };
  // A null error text marks JSON failures whose message comes from the JSON parser, so only their
  // kind, Custom, is checked.
  for (const auto& c : cases) {
    auto got = deserialize_document(hex(c.bytes));
    ASSERT_FALSE(got.has_value()) << c.name;
    if (c.error != nullptr) {
      EXPECT_EQ(got.error().display(), c.error) << c.name;
    } else {
      EXPECT_EQ(got.error().kind(), DeserializeError::Kind::Custom) << c.name;
    }
  }
  // document_from_stored_bytes wraps the same decoding error in an engine error whose text adds a
  // "Deserialize error: " prefix.
  auto as_engine = document_from_stored_bytes(hex("81 00 00 00 00 09 02"));
  ASSERT_FALSE(as_engine.has_value());
  EXPECT_EQ(as_engine.error().to_string(),
            "Deserialize error: The value could not be read: invalid bool value on "
            "deserialization, data corrupted");
}

// Each "0c 81" pair opens an array holding one element, so 100000 pairs nest that deep before the
// final null; the reader must refuse this instead of recursing without bound.
TEST(StoredDocumentTest, DeepNestingIsRefused) {
  common::ByteVec bytes = hex("81 00 00 00 00");
  for (int i = 0; i < 100000; ++i) {
    bytes.push_back(0x0c);
    bytes.push_back(0x81);
  }
  bytes.push_back(0x0b);
  auto got = deserialize_document(bytes);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().display(), "The value could not be read: arrays and objects nest too deeply");

  // Exactly kMaxStoredNesting levels are still accepted, so the limit allows that depth and
  // refuses anything deeper.
  common::ByteVec ok = hex("81 00 00 00 00");
  for (int i = 0; i < kMaxStoredNesting; ++i) {
    ok.push_back(0x0c);
    ok.push_back(0x81);
  }
  ok.push_back(0x0b);
  EXPECT_TRUE(deserialize_document(ok).has_value());
}

TEST(StoredDocumentTest, ObjectsKeepTheLaterOfTwoEqualKeys) {
  // {a: 1, a: 2} as code 13.
  auto got = deserialize_document(
      hex("81 00 00 00 00 0d 84 00 81 61 01 01 00 00 00 00 00 00 00 00 81 61 01 02 00 00 00 00 00 00 00"));
  ASSERT_TRUE(got.has_value());
  // With a repeated key, the member read later replaces the earlier one, so one member with value
  // 2 remains.
  const auto* object = got->field_values()[0].value.as_object();
  ASSERT_EQ(object->size(), 1u);
  EXPECT_EQ(object->at("a"), OwnedValue::from_u64(2));
}

// Code 8 carries an object as JSON text. Its numbers, strings that parse as RFC 3339 dates, and
// nested arrays are converted to typed values.
TEST(StoredDocumentTest, JsonObjectCodeConvertsMembers) {
  const std::string json = R"(  {"a": 5, "b": "2021-01-01T00:00:00.0000015Z", "c": {"d": [1.5, "x"]}})";
  // The count is 2: the JSON object is the first value. Reading must stop right after the object's
  // closing brace so the second value, field 1 holding a null, can still be read.
  common::ByteVec bytes = hex("82 00 00 00 00 08");
  bytes.insert(bytes.end(), json.begin(), json.end());
  const auto tail = hex("01 00 00 00 0b");  // a second value after the object
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  auto got = deserialize_document(bytes);
  ASSERT_TRUE(got.has_value()) << got.error().display();
  ASSERT_EQ(got->len(), 2u);
  const auto* object = got->field_values()[0].value.as_object();
  ASSERT_NE(object, nullptr);
  // A positive JSON integer is read as i64, not u64.
  EXPECT_EQ(object->at("a"), OwnedValue::from_i64(5));
  // The JSON date has 1500 ns past midnight. It is cut to whole microseconds, giving 1000 ns on
  // top of the seconds.
  EXPECT_EQ(object->at("b").as_date()->nanos, 1609459200LL * 1'000'000'000 + 1000);
  EXPECT_EQ(object->at("c").as_object()->at("d"),
            OwnedValue::from_array({OwnedValue::from_f64(1.5), OwnedValue::from_str("x")}));
  EXPECT_EQ(got->field_values()[1].field, Field(1));
  EXPECT_EQ(got->field_values()[1].value, OwnedValue::null());
}

// Field(9) is past the four fields of stored_schema, so serialization fails with InvalidInput
// instead of writing an id the schema cannot resolve.
TEST(StoredDocumentTest, FieldOutsideTheSchemaIsRefused) {
  IndexDocument doc;
  doc.add_u64(Field(9), 1);
  common::ByteVec out;
  auto r = serialize_document(stored_schema(), doc, out);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, common::IoErrorKind::InvalidInput);
}

TEST(DeserializeErrorTest, Texts) {
  // The message texts are fixed strings built from the StoredValueType names.
  EXPECT_EQ(DeserializeError::unsupported_type(StoredValueType::Facet).display(),
            "Unsupported Type: Facet cannot be deserialized from the given visitor");
  EXPECT_EQ(DeserializeError::type_mismatch(StoredValueType::String, StoredValueType::JSONObject).display(),
            "Type Mismatch: Expected String but found JSONObject");
  EXPECT_EQ(DeserializeError::custom("x").display(), "x");
}

}  // namespace
}  // namespace lumidex::schema

namespace lumidex::schema {
namespace {

// Strings are checked for UTF-8 when written, so bytes the reader would refuse are never produced.
// A pre-tokenized value nested in an array fails at its JSON step with its own message.
TEST(StoredDocumentTest, TextsThatAreNotUtf8AreNotWritten) {
  struct Case {
    const char* name;
    OwnedValue value;
    const char* error;
  };
  const std::string bad = "a\xff";
  const Case cases[] = {
      {"text", OwnedValue::from_str(bad), "stream did not contain valid UTF-8"},
      {"object key", OwnedValue::from_object(ValueObject{{bad, OwnedValue::null()}}),
       "stream did not contain valid UTF-8"},
      {"facet", OwnedValue::from_facet(Facet::from_encoded(bad)), "stream did not contain valid UTF-8"},
      {"nested pre-tokenized", OwnedValue::from_array({OwnedValue::from_pre_tokenized({bad, {}})}),
       "Failed to dump PreTokenizedString to json."},
  };
  for (const auto& c : cases) {
    common::ByteVec out;
    auto r = serialize_document_value(owned_value_as_value(c.value), out);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().display(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace lumidex::schema

namespace lumidex::schema {
namespace {

// Every cut and many bit flips of a rich document decode to a value or an error, never a
// crash, an unbounded reservation or a shorter value taken for the whole.
TEST(StoredDocumentTest, DamagedBytesNeverCrashTheReader) {
  IndexDocument doc;
  doc.add_text(Field(0), "a title");
  doc.add_u64(Field(3), 42);
  ValueObject object{{"k", OwnedValue::from_array({OwnedValue::from_f64(2.5), OwnedValue::from_bytes({1, 2, 3}),
                                                   OwnedValue::from_pre_tokenized(sample_pre_tokenized())})},
                     {"d", OwnedValue::from_date(DateTime{1'000'000})},
                     {"ip", OwnedValue::from_ip_addr(Ipv6Addr{})}};
  doc.add_field_value(Field(2), OwnedValue::from_object(object));
  const auto bytes = encode(doc);
  ASSERT_TRUE(deserialize_document(bytes).has_value());

  // Every proper prefix of a valid encoding must fail, including cuts that fall exactly between
  // values, because the count states how many values must follow.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    auto got = deserialize_document(common::Bytes(bytes).first(cut));
    EXPECT_FALSE(got.has_value()) << "cut at " << cut;
  }
  // A fixed seed for a linear congruential generator makes the bit flips the same on every run.
  std::uint32_t state = 12345;
  for (int round = 0; round < 5000; ++round) {
    auto damaged = bytes;
    for (int flips = 0; flips < 3; ++flips) {
      state = state * 1103515245u + 12345u;
      // The generator's low 8 bits are dropped, and the result is reduced modulo the bit count so
      // that each flip lands inside the buffer.
      const std::size_t bit = (state >> 8) % (damaged.size() * 8);
      damaged[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    }
    (void)deserialize_document(damaged);  // either result is fine; it must return
  }
}

}  // namespace
}  // namespace lumidex::schema
