/*
 * Unit tests for the schema layer: how each field type's options decide whether it counts as
 * indexed and carries fieldnorms, the text-indexing defaults, the text tags for field kinds, and
 * how a SchemaBuilder numbers and checks fields. A built Schema is then used to look up fields by
 * exact name and to split dotted, backslash-escaped paths into a field plus the rest of a JSON
 * path. Names that are empty, start with '-', or repeat an existing name end the process, and
 * death tests check this.
 */
#include <gtest/gtest.h>

#include "lumidex/schema/schema.hpp"

namespace lumidex::schema {
namespace {

// Text options with default indexing switched on, which also turns fieldnorms on, as the "text
// with indexing" case shows.
TextOptions indexed_text() {
  return TextOptions{}.set_indexing_options(TextFieldIndexing{});
}

TEST(FieldTypeTest, IndexedAndFieldnormsFollowTheOptions) {
  struct Case {
    const char* name;
    FieldType type;
    bool indexed;
    bool fieldnorms;
  };
  // The table shows that the rule differs by type: a facet reports indexed even with default
  // options, a json_object never reports fieldnorms even when indexed, a u64 reports norms only
  // when it is also indexed, and bytes reports norms from its own flag without being indexed.
  const Case cases[] = {
      {"text without indexing", FieldType::text(TextOptions{.stored = true, .coerce = true}),
       false, false},
      {"text with indexing", FieldType::text(indexed_text()), true, true},
      {"text indexing without norms",
       FieldType::text(TextOptions{}.set_indexing_options(
           TextFieldIndexing{}.set_fieldnorms(false))),
       true, false},
      {"facet", FieldType::facet(FacetOptions{.stored = true}), true, false},
      {"json with indexing",
       FieldType::json_object(JsonObjectOptions{.indexing = TextFieldIndexing{}}), true, false},
      {"json without indexing", FieldType::json_object(JsonObjectOptions{}), false, false},
      {"u64 indexed with norms", FieldType::u64({true, true, false, false, false}), true, true},
      {"u64 norms but not indexed", FieldType::u64({false, true, false, false, false}), false,
       false},
      {"date indexed no norms", FieldType::date(DateOptions{.indexed = true}), true, false},
      {"bytes norms not indexed", FieldType::bytes(BytesOptions{.fieldnorms = true}), false,
       true},
      {"ip indexed", FieldType::ip_addr(IpAddrOptions{.indexed = true}), true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.type.is_indexed(), c.indexed) << c.name;
    EXPECT_EQ(c.type.has_fieldnorms(), c.fieldnorms) << c.name;
  }
}

// Default TextFieldIndexing uses the "default" tokenizer, keeps fieldnorms and records Basic
// postings; set_tokenizer returns the changed value, so it can be chained.
TEST(FieldTypeTest, TextIndexingDefaults) {
  const TextFieldIndexing defaults;
  EXPECT_EQ(defaults.tokenizer, "default");
  EXPECT_TRUE(defaults.fieldnorms);
  EXPECT_EQ(defaults.record, PostingsRecordOption::Basic);
  EXPECT_EQ(TextFieldIndexing{}.set_tokenizer("raw").tokenizer, "raw");
}

// The tag list is in the same order as FieldTypeKind, so index i converts both ways;
// kFieldTypeCount must match the ten tags here.
TEST(FieldTypeTest, TagsFollowTheVariantOrder) {
  const char* tags[] = {"text", "u64",   "i64",   "f64",         "bool",
                        "date", "facet", "bytes", "json_object", "ip_addr"};
  for (std::size_t i = 0; i < kFieldTypeCount; ++i) {
    EXPECT_STREQ(field_type_tag(static_cast<FieldTypeKind>(i)), tags[i]);
    EXPECT_EQ(field_type_from_tag(tags[i]), static_cast<FieldTypeKind>(i)) << tags[i];
  }
  // Tag lookup is case-sensitive, so "Text" is not a known tag.
  EXPECT_EQ(field_type_from_tag("Text"), std::nullopt);
}

// Each added field gets the next position as its Field number, starting at 0, whichever add method
// is used.
TEST(SchemaTest, FieldNumbersArePositionsAndLookupIsExact) {
  SchemaBuilder builder;
  EXPECT_EQ(builder.add_u64_field("id", {true, false, true, true, false}), Field(0));
  EXPECT_EQ(builder.add_text_field("title", indexed_text()), Field(1));
  EXPECT_EQ(builder.add_field(FieldEntry::create("tags", FieldType::facet({}))), Field(2));
  const Schema schema = std::move(builder).build();
  ASSERT_EQ(schema.num_fields(), 3u);
  EXPECT_EQ(schema.get_field_entry(Field(1)).name(), "title");
  EXPECT_EQ(*schema.get_field("tags"), Field(2));
  // get_field matches names exactly, so "Title" misses "title"; the error has kind FieldNotFound
  // and carries the name that was asked for.
  auto missing = schema.get_field("Title");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), common::EngineErrorKind::FieldNotFound);
  EXPECT_EQ(*missing.error().text(), "Title");
  EXPECT_EQ(Field(3).debug(), "Field(3)");

  // Copying a Schema keeps the same field storage, so both copies return the same address for
  // fields().
  const Schema shared = schema;  // handles share the same content
  EXPECT_EQ(&shared.fields(), &schema.fields());
}

// try_add_field reports a duplicate name as an error value holding a message, while the add_*
// methods stop the process on the same input (see the next test).
TEST(SchemaTest, TryAddFieldRefusesATakenName) {
  SchemaBuilder builder;
  builder.add_text_field("a", {});
  auto again = builder.try_add_field(FieldEntry::new_text("a", {}));
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "Field already exists in schema a");
}

// The expected message is empty in the first two checks, so they only require that the process
// dies.
TEST(SchemaDeathTest, InvalidNamesAndDuplicatesStopTheEngine) {
  EXPECT_DEATH(FieldEntry::new_text("", {}), "");
  EXPECT_DEATH(FieldEntry::new_text("-x", {}), "");
  EXPECT_DEATH(
      {
        SchemaBuilder b;
        b.add_text_field("a", {});
        b.add_text_field("a", {});
      },
      "Field already exists in schema a");
}

// Every field is a json_object, so find_field can hand back the rest of the path after the field
// name.
TEST(SchemaTest, FindFieldResolvesDottedAndEscapedPaths) {
  SchemaBuilder builder;
  for (const char* name : {"attributes", "attributes.color", "a", "a.b", "j", "x.y"}) {
    builder.add_field(FieldEntry::create(name, FieldType::json_object({})));
  }
  const Schema schema = std::move(builder).build();
  struct Case {
    const char* path;
    std::optional<std::pair<const char*, const char*>> expected;  // field name, json path
  };
  // "attributes.color.name" picks the longer field "attributes.color" over "attributes"; an
  // escaped dot matches a dot inside a field name ("a\\.b.c" gives "a.b"); the rest of the path
  // keeps its escapes ("x\\.y"); a path with no known field, or one ending in a single backslash,
  // gives nothing.
  const Case cases[] = {
      {"attributes.color.name", std::make_pair("attributes.color", "name")},
      {"attributes", std::make_pair("attributes", "")},
      {"a.b.c", std::make_pair("a.b", "c")},
      {"a.x", std::make_pair("a", "x")},
      {"a\\.b.c", std::make_pair("a.b", "c")},
      {"j.x\\.y", std::make_pair("j", "x\\.y")},
      {"x.y", std::make_pair("x.y", "")},
      {"x\\.y", std::nullopt},
      {"nodots", std::nullopt},
      {"missing.field", std::nullopt},
      {"trailing\\", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = schema.find_field(c.path);
    if (!c.expected) {
      EXPECT_FALSE(got.has_value()) << c.path;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.path;
    EXPECT_EQ(schema.get_field_entry(got->first).name(), c.expected->first) << c.path;
    EXPECT_EQ(got->second, c.expected->second) << c.path;
  }
}

}  // namespace
}  // namespace lumidex::schema
