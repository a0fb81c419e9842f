/*
 * Tests the JSON form of a schema. It checks an exact pretty text for a five-field schema, a round
 * trip over every field type, the reader's defaults and other accepted encodings, and the exact
 * error messages for refused input. schema_from_json reads an array of field entries, each with
 * name, type and options, and returns a Schema or an error. Fields are numbered in list order.
 */
#include <gtest/gtest.h>

#include "lumidex/schema/schema_json.hpp"
#include "platform/json/text_reader.hpp"
#include "platform/json/writer.hpp"

namespace lumidex::schema {
namespace {

// The document server's index schema.
Schema program_schema() {
  SchemaBuilder b;
  // The flags are indexed, fieldnorms, fast, stored and coerce, in that order, as the expected
  // doc_id text shows. The fifth is not written while false.
  b.add_field(FieldEntry::new_u64("doc_id", NumericOptions{true, false, true, true, false}));
  b.add_text_field("dir_path", TextOptions{}.set_indexing_options(TextFieldIndexing{}.set_tokenizer("raw")).set_stored());
  // Options shared by the three word fields: the default tokenizer, positions recorded, and
  // stored.
  const auto words = TextOptions{}
                         .set_indexing_options(TextFieldIndexing{}
                                                   .set_tokenizer("default")
                                                   .set_record(PostingsRecordOption::Position))
                         .set_stored();
  b.add_text_field("file_name", words);
  b.add_text_field("description", words);
  b.add_text_field("content", words);
  return std::move(b).build();
}

// Key order within options is fixed by each type's writer. Numeric fields write indexed,
// fieldnorms, fast, stored; text fields write indexing, stored, fast. The builder's defaults,
// record basic and fieldnorms true, are written out in full.
const char* kProgramSchemaJson = R"([
  {
    "name": "doc_id",
    "type": "u64",
    "options": {
      "indexed": true,
      "fieldnorms": false,
      "fast": true,
      "stored": true
    }
  },
  {
    "name": "dir_path",
    "type": "text",
    "options": {
      "indexing": {
        "record": "basic",
        "fieldnorms": true,
        "tokenizer": "raw"
      },
      "stored": true,
      "fast": false
    }
  },
  {
    "name": "file_name",
    "type": "text",
    "options": {
      "indexing": {
        "record": "position",
        "fieldnorms": true,
        "tokenizer": "default"
      },
      "stored": true,
      "fast": false
    }
  },
  {
    "name": "description",
    "type": "text",
    "options": {
      "indexing": {
        "record": "position",
        "fieldnorms": true,
        "tokenizer": "default"
      },
      "stored": true,
      "fast": false
    }
  },
  {
    "name": "content",
    "type": "text",
    "options": {
      "indexing": {
        "record": "position",
        "fieldnorms": true,
        "tokenizer": "default"
      },
      "stored": true,
      "fast": false
    }
  }
])";

TEST(SchemaJsonTest, ProgramSchemaIsWrittenExactlyAndReadBack) {
  const Schema schema = program_schema();
  // The writer's output must match byte for byte, including the two-space indent and the closing
  // bracket with no trailing newline.
  EXPECT_EQ(schema_to_pretty_json(schema), kProgramSchemaJson);
  auto back = schema_from_json(kProgramSchemaJson);
  // On failure the error's full text is printed for diagnosis.
  ASSERT_TRUE(back.has_value()) << back.error().text();
  EXPECT_EQ(*back, schema);
  // Fields are numbered in the order they were added, so content, added fifth, is Field(4).
  EXPECT_EQ(*back->get_field("content"), Field(4));
}

TEST(SchemaJsonTest, EveryTypeRoundTrips) {
  SchemaBuilder b;
  b.add_text_field("plain", TextOptions{});
  // A text field with stored, a raw-tokenized fast option and coerce on, which is the case that
  // makes the coerce key appear.
  b.add_text_field("coerced", TextOptions{.stored = true, .fast = FastFieldTextOptions::enabled_with_tokenizer("raw"), .coerce = true});
  b.add_field(FieldEntry::create("u", FieldType::u64({true, true, false, true, true})));
  b.add_field(FieldEntry::create("i", FieldType::i64({false, false, true, false, false})));
  b.add_field(FieldEntry::create("f", FieldType::f64({true, false, false, false, false})));
  b.add_field(FieldEntry::create("b", FieldType::boolean({true, true, true, true, false})));
  // The date flags are followed by a precision instead of a coerce flag.
  b.add_field(FieldEntry::create("d", FieldType::date({true, false, true, true, DateTimePrecision::Microseconds})));
  b.add_field(FieldEntry::create("h", FieldType::facet({true})));
  b.add_field(FieldEntry::create("y", FieldType::bytes({true, false, true, false})));
  // j has no indexing options, which the writer emits as an explicit null.
  b.add_field(FieldEntry::create("j", FieldType::json_object({true, std::nullopt, FastFieldTextOptions::switch_value(true), true})));
  b.add_field(FieldEntry::create("j2", FieldType::json_object({false, TextFieldIndexing{}.set_record(PostingsRecordOption::Freq), {}, false})));
  b.add_field(FieldEntry::create("ip", FieldType::ip_addr({true, false, true, true})));
  const Schema schema = std::move(b).build();
  const std::string text = schema_to_pretty_json(schema);
  auto back = schema_from_json(text);
  ASSERT_TRUE(back.has_value()) << back.error().text();
  EXPECT_EQ(*back, schema);
  // Writing the read-back schema gives the same text again, so the text form is stable over a
  // round trip.
  EXPECT_EQ(schema_to_pretty_json(*back), text);

  // coerce only when on; a JSON field without indexing writes null, a text field nothing.
  EXPECT_NE(text.find("\"coerce\": true"), std::string::npos);
  EXPECT_EQ(text.find("\"coerce\": false"), std::string::npos);
  EXPECT_NE(text.find("\"indexing\": null"), std::string::npos);
  EXPECT_NE(text.find("\"with_tokenizer\": \"raw\""), std::string::npos);
  platform::json::Writer compact;
  // Field 0 is "plain", written without indentation by this writer.
  field_entry_serialize(schema.get_field_entry(Field(0)), compact);
  EXPECT_EQ(compact.str(), R"({"name":"plain","type":"text","options":{"stored":false,"fast":false}})");
}

TEST(SchemaJsonTest, ReaderDefaultsAndAlternativeForms) {
  struct Case {
    const char* name;
    const char* json;
    FieldType expected;
  };
  // An absent or null fieldnorms takes the value of indexed. Date precision defaults to Seconds.
  // type, record and precision may be given by index. record may be a string or a map with one
  // key, whose value is null or an empty object. An options array lists values in field order and
  // may leave out the last one.
  const Case cases[] = {
      {"numeric with indexed and stored only", R"({"name":"x","type":"u64","options":{"indexed":true,"stored":false}})",
       FieldType::u64({true, true, false, false, false})},
      {"numeric fieldnorms null", R"({"name":"x","type":"i64","options":{"indexed":false,"stored":true,"fieldnorms":null}})",
       FieldType::i64({false, false, false, true, false})},
      {"options before type", R"({"options":{"stored":true},"name":"x","type":"facet"})", FieldType::facet({true})},
      {"type as index 0", R"({"name":"x","type":0,"options":{}})", FieldType::text({})},
      {"unknown keys ignored", R"({"name":"x","extra":[1,{}],"type":"bool","options":{"indexed":true,"stored":true,"other":1}})",
       FieldType::boolean({true, true, false, true, false})},
      {"date without precision", R"({"name":"x","type":"date","options":{"indexed":true,"fieldnorms":false,"stored":false}})",
       FieldType::date({true, false, false, false, DateTimePrecision::Seconds})},
      {"precision by index", R"({"name":"x","type":"date","options":{"indexed":true,"fieldnorms":false,"stored":false,"precision":3}})",
       FieldType::date({true, false, false, false, DateTimePrecision::Nanoseconds})},
      {"record as single-key map", R"({"name":"x","type":"text","options":{"indexing":{"record":{"freq":null}}}})",
       FieldType::text(TextOptions{}.set_indexing_options(TextFieldIndexing{}.set_record(PostingsRecordOption::Freq)))},
      {"record as map with empty object", R"({"name":"x","type":"text","options":{"indexing":{"record":{"position":{}}}}})",
       FieldType::text(TextOptions{}.set_indexing_options(TextFieldIndexing{}.set_record(PostingsRecordOption::Position)))},
      {"indexing defaults", R"({"name":"x","type":"text","options":{"indexing":{}}})",
       FieldType::text(TextOptions{}.set_indexing_options(TextFieldIndexing{}))},
      {"indexing null", R"({"name":"x","type":"text","options":{"indexing":null,"stored":true}})",
       FieldType::text(TextOptions{.stored = true})},
      {"fast with tokenizer", R"({"name":"x","type":"text","options":{"fast":{"with_tokenizer":"raw"}}})",
       FieldType::text(TextOptions{.fast = FastFieldTextOptions::enabled_with_tokenizer("raw")})},
      {"numeric array form", R"({"name":"x","type":"f64","options":[true,false,true,true]})",
       FieldType::f64({true, false, true, true, false})},
      {"numeric array with null norms", R"({"name":"x","type":"f64","options":[true,null,false,true,true]})",
       FieldType::f64({true, true, false, true, true})},
      {"ip array form", R"({"name":"x","type":"ip_addr","options":[true,true,false,false]})",
       FieldType::ip_addr({true, true, false, false})},
      {"json array form", R"({"name":"x","type":"json_object","options":[true,{"tokenizer":"raw"},false]})",
       FieldType::json_object({true, TextFieldIndexing{}.set_tokenizer("raw"), {}, false})},
      {"indexing array form", R"({"name":"x","type":"text","options":[["freq",false]]})",
       FieldType::text(TextOptions{}.set_indexing_options(TextFieldIndexing{}.set_record(PostingsRecordOption::Freq).set_fieldnorms(false)))},
  };
  for (const auto& c : cases) {
    // schema_from_json reads only an array, so each single entry is wrapped in brackets.
    const std::string text = std::string("[") + c.json + "]";
    auto schema = schema_from_json(text);
    ASSERT_TRUE(schema.has_value()) << c.name << ": " << schema.error().text();
    // Each case must produce exactly one field, at Field(0).
    ASSERT_EQ(schema->num_fields(), 1u) << c.name;
    EXPECT_EQ(schema->get_field_entry(Field(0)).field_type(), c.expected) << c.name;
  }
  // An empty array is a valid schema with no fields.
  auto empty = schema_from_json("[]");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->num_fields(), 0u);
}

TEST(SchemaJsonTest, ReaderRefusals) {
  struct Case {
    const char* name;
    const char* json;  // one field entry, or a whole array when it starts with "["
    const char* message;
  };
  // Each kind of refusal has one fixed wording: missing or duplicate field, unknown variant with
  // the allowed names, invalid type, invalid value and invalid length. Required keys differ by
  // type: numeric needs stored, date also fieldnorms, and bytes and json_object need fast. A name
  // repeated across two entries is refused when the field is added to the schema.
  const Case cases[] = {
      {"not an object", "1", "invalid type: integer `1`, expected struct FieldEntry"},
      {"missing name", R"({"type":"u64","options":{}})", "missing field `name`"},
      {"duplicate name", R"({"name":"a","name":"b","type":"facet","options":{"stored":true}})", "duplicate field `name`"},
      {"missing type", R"({"name":"a","options":{}})", "missing field `type`"},
      {"missing options", R"({"name":"a","type":"facet"})", "missing field `options`"},
      {"duplicate type", R"({"name":"a","type":"facet","type":"facet","options":{"stored":true}})", "duplicate field `type`"},
      {"duplicate options", R"({"name":"a","options":{"stored":true},"options":{},"type":"facet"})", "duplicate field `options`"},
      {"unknown tag", R"({"name":"a","type":"txt","options":{}})",
       "unknown variant `txt`, expected one of `text`, `u64`, `i64`, `f64`, `bool`, `date`, `facet`, `bytes`, `json_object`, `ip_addr`"},
      {"tag index 10", R"({"name":"a","type":10,"options":{}})", "invalid value: integer `10`, expected variant index 0 <= i < 10"},
      {"bytes without fast", R"({"name":"a","type":"bytes","options":{"indexed":true,"stored":true}})", "missing field `fast`"},
      {"numeric without stored", R"({"name":"a","type":"u64","options":{"indexed":true}})", "missing field `stored`"},
      {"date without fieldnorms", R"({"name":"a","type":"date","options":{"indexed":true,"stored":true}})", "missing field `fieldnorms`"},
      {"json without fast", R"({"name":"a","type":"json_object","options":{"stored":true}})", "missing field `fast`"},
      {"repeated option key", R"({"name":"a","type":"facet","options":{"stored":true,"stored":false}})", "duplicate field `stored`"},
      {"wrong flag type", R"({"name":"a","type":"facet","options":{"stored":"yes"}})", "invalid type: string \"yes\", expected a boolean"},
      {"fast as a string", R"({"name":"a","type":"text","options":{"fast":"raw"}})", "data did not match any variant of untagged enum FastFieldTextOptions"},
      {"fast object without tokenizer", R"({"name":"a","type":"text","options":{"fast":{}}})", "data did not match any variant of untagged enum FastFieldTextOptions"},
      {"unknown record", R"({"name":"a","type":"text","options":{"indexing":{"record":"all"}}})",
       "unknown variant `all`, expected one of `basic`, `freq`, `position`"},
      {"record index 3", R"({"name":"a","type":"text","options":{"indexing":{"record":3}}})", "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {"precision index 4", R"({"name":"a","type":"date","options":{"indexed":true,"fieldnorms":true,"stored":true,"precision":4}})",
       "invalid value: integer `4`, expected variant index 0 <= i < 4"},
      {"record of another type", R"({"name":"a","type":"text","options":{"indexing":{"record":true}}})", "invalid type: boolean `true`, expected string or map"},
      {"record map with two keys", R"({"name":"a","type":"text","options":{"indexing":{"record":{"basic":null,"freq":null}}}})",
       "invalid value: map, expected map with a single key"},
      {"numeric array too short", R"({"name":"a","type":"u64","options":[true]})", "invalid length 3, expected struct NumericOptionsDeser with 5 elements"},
      {"bytes array too short", R"({"name":"a","type":"bytes","options":[true]})", "invalid length 2, expected struct BytesOptionsDeser with 4 elements"},
      {"date array too short", R"({"name":"a","type":"date","options":[true,true]})", "invalid length 3, expected struct DateOptions with 5 elements"},
      {"ip array too short", R"({"name":"a","type":"ip_addr","options":[]})", "invalid length 0, expected struct IpAddrOptions with 4 elements"},
      {"json array too short", R"({"name":"a","type":"json_object","options":[true]})", "invalid length 2, expected struct JsonObjectOptions with 4 elements"},
      {"facet array too short", R"({"name":"a","type":"facet","options":[]})", "invalid length 0, expected struct FacetOptions with 1 element"},
      {"name given twice in the list", R"([{"name":"a","type":"facet","options":{"stored":true}},{"name":"a","type":"facet","options":{"stored":true}}])",
       "Field already exists in schema a"},
  };
  for (const auto& c : cases) {
    // Cases that are already a whole array are used as they stand.
    const std::string text = c.json[0] == '[' ? std::string(c.json) : std::string("[") + c.json + "]";
    auto schema = schema_from_json(text);
    ASSERT_FALSE(schema.has_value()) << c.name;
    // Only the message field is compared; the full text() is printed on failure.
    EXPECT_EQ(schema.error().message, c.message) << c.name << " (" << schema.error().text() << ")";
  }
  // An object in place of the list is refused with its own message before any entry is read.
  auto not_array = schema_from_json(R"({"name":"a"})");
  ASSERT_FALSE(not_array.has_value());
  EXPECT_EQ(not_array.error().message, "invalid type: map, expected a sequence");
}

}  // namespace
}  // namespace lumidex::schema

namespace lumidex::schema {
namespace {

TEST(SchemaJsonTest, DeepNestingIsRefusedWithoutExhaustingTheStack) {
  // In each pass, 200000 nested arrays sit under an unknown key that the reader would otherwise
  // skip, once among the entry's keys and once inside options. The reader must stop with a
  // recursion-limit error rather than descend that deep.
  for (const char* place : {"entry", "options"}) {
    std::string deep = std::string(200000, '[') + std::string(200000, ']');
    std::string text = std::string(place) == "entry"
                           ? R"([{"name":"a","type":"facet","extra":)" + deep + R"(,"options":{"stored":true}}])"
                           : R"([{"name":"a","type":"facet","options":{"stored":true,"extra":)" + deep + "}}]";
    auto schema = schema_from_json(text);
    ASSERT_FALSE(schema.has_value()) << place;
    EXPECT_EQ(schema.error().message, "recursion limit exceeded") << place;
  }
}

}  // namespace
}  // namespace lumidex::schema
