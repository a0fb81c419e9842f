/*
 * Tests the conversion from parsed JSON into OwnedValue, the object view's key order, deep
 * cloning, and first-value lookup in an IndexDocument. Each test builds values either through
 * from_json_text or through the OwnedValue factories. It then compares them with
 * OwnedValue::operator==, which checks the kind before the payload.
 */
#include <gtest/gtest.h>

#include "lumidex/schema/document.hpp"
#include "lumidex/schema/value.hpp"
#include "platform/json/parse.hpp"

namespace lumidex::schema {
namespace {

// Parses the text and converts it. A parse failure is reported as a test failure, so every case
// text here must be valid JSON.
OwnedValue from_json_text(std::string_view text) {
  auto parsed = platform::json::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return owned_value_from_json(*parsed);
}

TEST(OwnedValueTest, FromJson) {
  struct Case {
    const char* json;
    OwnedValue expected;
  };
  // Numbers below 2^63 become I64, and 2^63 itself becomes U64. A text becomes a Date only when it
  // starts with a digit and reads as RFC 3339, so "2021" and "12 apples" stay Str. The Z form and
  // the +01:00 form of the same instant give equal Dates. Object keys end up sorted, and a
  // repeated key keeps its later value.
  const Case cases[] = {
      {"null", OwnedValue::null()},
      {"true", OwnedValue::from_bool(true)},
      {"0", OwnedValue::from_i64(0)},
      {"5", OwnedValue::from_i64(5)},
      {"9223372036854775807", OwnedValue::from_i64(INT64_MAX)},
      {"9223372036854775808", OwnedValue::from_u64(9223372036854775808ULL)},
      {"-1", OwnedValue::from_i64(-1)},
      {"1.5", OwnedValue::from_f64(1.5)},
      {"\"2021-01-01T00:00:00Z\"", OwnedValue::from_date(DateTime::from_timestamp_secs(1609459200))},
      {"\"2021-01-01T01:00:00+01:00\"", OwnedValue::from_date(DateTime::from_timestamp_secs(1609459200))},
      {"\"2021\"", OwnedValue::from_str("2021")},
      {"\"12 apples\"", OwnedValue::from_str("12 apples")},
      {"\"abc\"", OwnedValue::from_str("abc")},
      {"\"\"", OwnedValue::from_str("")},
      {"\"3000-01-01T00:00:00Z\"", OwnedValue::from_str("3000-01-01T00:00:00Z")},  // beyond i64 ns
      {"[1, \"x\"]", OwnedValue::from_array({OwnedValue::from_i64(1), OwnedValue::from_str("x")})},
      {"{\"b\": 1, \"a\": {}}", OwnedValue::from_object(ValueObject{
                                    {"a", OwnedValue::from_object({})}, {"b", OwnedValue::from_i64(1)}})},
      {"{\"a\": 1, \"a\": 2}", OwnedValue::from_object(ValueObject{{"a", OwnedValue::from_i64(2)}})},
  };
  for (const auto& c : cases) {
    // The JSON text is streamed into the failure message so that a failing row can be identified.
    EXPECT_EQ(from_json_text(c.json), c.expected) << c.json;
  }
}

TEST(OwnedValueTest, ObjectViewWalksKeysInByteOrder) {
  const OwnedValue v = from_json_text(R"({"b": 1, "B": 2, "a": 3, "\u00e9": 4})");
  auto view = owned_value_as_value(v);
  ASSERT_EQ(view.shape(), ValueView::Shape::Object);
  auto it = view.entries();
  std::vector<std::string> keys;
  while (auto entry = it.next()) keys.emplace_back(entry->first);
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "b", "\xC3\xA9"}));
  // Every kind other than Array and Object reports the Leaf shape, including U64.
  EXPECT_EQ(owned_value_as_value(OwnedValue::from_u64(1)).shape(), ValueView::Shape::Leaf);
}

TEST(OwnedValueTest, CloneIsDeep) {
  tokenizer::PreTokenizedString p{"a b", {{0, 1, 0, "a", 1}, {2, 3, 1, "b", 1}}};
  const OwnedValue object = OwnedValue::from_object(
      ValueObject{{"z", OwnedValue::from_pre_tokenized(p)}, {"a", OwnedValue::from_bytes({1})}});
  // Cloning a non-null pointer copies the whole object, including the PreTokenizedString with its
  // token vector.
  auto copy = owned_value_clone(&object);
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(*copy, object);
  // "z" was listed first, but the map still yields "a" first.
  EXPECT_EQ(copy->as_object()->begin()->first, "a");
  EXPECT_EQ(*copy->as_object()->at("z").as_pre_tokenized(), p);
  // A null pointer gives none rather than a Null value.
  EXPECT_FALSE(owned_value_clone(nullptr).has_value());
}

TEST(IndexDocumentTest, GetFirstReturnsTheEarliestValue) {
  IndexDocument doc;
  // The u64 value on Field(0) sits between the two Field(1) texts, so get_first must pick by field
  // and not by position in the document.
  doc.add_text(Field(1), "first");
  doc.add_u64(Field(0), 7);
  doc.add_text(Field(1), "second");
  ASSERT_NE(document_get_first(doc, Field(1)), nullptr);
  EXPECT_EQ(*document_get_first(doc, Field(1))->as_str(), "first");
  EXPECT_EQ(document_get_first(doc, Field(0))->as_u64(), 7u);
  EXPECT_EQ(document_get_first(doc, Field(2)), nullptr);
  // len counts the values added (three), not the distinct fields (two).
  EXPECT_EQ(doc.len(), 3u);
}

}  // namespace
}  // namespace lumidex::schema
