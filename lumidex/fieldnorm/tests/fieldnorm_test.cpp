/*
 * Tests the count table, the writer that collects per-document ids, readers over bytes or a
 * constant, and a full round trip through a composite file held in memory.
 */
#include <gtest/gtest.h>

#include <limits>

#include "lumidex/fieldnorm/fieldnorm_reader.hpp"
#include "lumidex/fieldnorm/fieldnorm_readers.hpp"
#include "lumidex/fieldnorm/fieldnorm_table.hpp"
#include "lumidex/fieldnorm/fieldnorms_writer.hpp"

namespace lumidex::fieldnorm {
namespace {

TEST(FieldNormTableTest, CountsToIdsAndBack) {
  struct Case {
    std::uint32_t count;
    std::uint8_t id;
  };
  // Each pair is a count and the id of the largest entry not above it: 1000000 lands on id 167,
  // whose entry is 983064.
  const Case cases[] = {
      {0, 0},         {40, 40},        {41, 40},          {42, 41},
      {43, 41},       {56, 48},        {60, 49},          {88, 56},
      {96, 57},       {152, 64},       {32792, 128},      {1000000, 167},
      {16777240, 200}, {2013265943, 254}, {2013265944, 255},
      {std::numeric_limits<std::uint32_t>::max(), 255},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fieldnorm_to_id(c.count), c.id) << c.count;
  }
  EXPECT_EQ(id_to_fieldnorm(41), 42u);
  EXPECT_EQ(id_to_fieldnorm(167), 983064u);
  EXPECT_EQ(id_to_fieldnorm(255), 2013265944u);
  // Every table entry maps back to its own id, which holds only because the entries strictly
  // increase.
  for (int id = 0; id < 256; ++id) {
    EXPECT_EQ(fieldnorm_to_id(id_to_fieldnorm(static_cast<std::uint8_t>(id))), id);
  }
}

// Of these six fields only 0 and 4 get buffers. Fields 1 and 5 are not indexed, and the writer
// gives the facet field 2 and the JSON field 3 no buffer.
schema::Schema norms_schema() {
  using namespace schema;
  SchemaBuilder b;
  b.add_text_field("title", TextOptions{}.set_indexing_options(TextFieldIndexing{}));  // 0
  b.add_text_field("raw", TextOptions{.stored = true});                              // 1: not indexed
  b.add_field(FieldEntry::create("tags", FieldType::facet({})));                     // 2
  b.add_field(FieldEntry::create("attrs", FieldType::json_object(
                                              {.indexing = TextFieldIndexing{}})));  // 3
  b.add_u64_field("n", {true, true, false, false, false});                          // 4
  b.add_field(FieldEntry::create("blob", FieldType::bytes({.fieldnorms = true})));   // 5: not indexed
  return std::move(b).build();
}

TEST(FieldNormsWriterTest, KeepsBuffersForIndexedFieldsWithNorms) {
  auto writer = FieldNormsWriter::for_schema(norms_schema());
  for (std::uint32_t f : {1u, 2u, 3u, 5u}) {
    EXPECT_EQ(writer.buffer(schema::Field(f)), nullptr) << f;
  }
  writer.record(0, schema::Field(0), 3);
  // Count 1000000 becomes id 167, and writing doc 3 after doc 0 pads docs 1 and 2 with 0.
  writer.record(3, schema::Field(0), 1000000);
  writer.record(1, schema::Field(2), 9);    // no buffer: ignored
  writer.record(1, schema::Field(99), 9);   // outside the schema: ignored
  writer.record(2, schema::Field(4), 1);
  // Pads both buffers to five bytes, covering the unrecorded doc 4.
  writer.fill_up_to_max_doc(5);
  const auto fields = writer.field_bytes(std::nullopt);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].first, schema::Field(0));
  EXPECT_EQ(fields[0].second, (std::vector<std::uint8_t>{3, 0, 0, 167, 0}));
  EXPECT_EQ(fields[1].first, schema::Field(4));
  EXPECT_EQ(fields[1].second, (std::vector<std::uint8_t>{0, 0, 1, 0, 0}));

  // A max_doc below the recorded length cuts the buffer instead of keeping the extra bytes.
  writer.fill_up_to_max_doc(2);
  EXPECT_EQ(*writer.buffer(schema::Field(0)), (std::vector<std::uint8_t>{3, 0}));
}

TEST(FieldNormsWriterTest, MappingReordersTheBytes) {
  auto writer = FieldNormsWriter::for_schema(norms_schema());
  writer.record(0, schema::Field(0), 1);
  writer.record(1, schema::Field(0), 2);
  writer.record(2, schema::Field(0), 3);
  // New document i takes old document 2 - i, so the bytes come out reversed.
  const std::uint32_t reverse[] = {2, 1, 0};
  const auto fields = writer.field_bytes(std::span<const std::uint32_t>(reverse));
  EXPECT_EQ(fields[0].second, (std::vector<std::uint8_t>{3, 2, 1}));
}

TEST(FieldNormsWriterTest, OnlyFacetAndJsonFieldsGiveNoBuffers) {
  using namespace schema;
  SchemaBuilder b;
  b.add_field(FieldEntry::create("tags", FieldType::facet({})));
  b.add_field(FieldEntry::create("attrs", FieldType::json_object({.indexing = TextFieldIndexing{}})));
  auto writer = FieldNormsWriter::for_schema(std::move(b).build());
  // No field in this schema gets a buffer, so the result is empty.
  EXPECT_TRUE(writer.field_bytes(std::nullopt).empty());
}

TEST(FieldNormsWriterDeathTest, RecordingTwiceStopsTheEngine) {
  auto writer = FieldNormsWriter::for_schema(norms_schema());
  writer.record(2, schema::Field(0), 1);
  // Doc 2 left the buffer three bytes long, so doc 1 falls below the length and counts as a second
  // record.
  EXPECT_DEATH(writer.record(1, schema::Field(0), 1), "Cannot register a given fieldnorm twice");
}

TEST(FieldNormReaderTest, BytesAndConstantReaders) {
  auto slice = common::FileSlice::from_bytes(common::OwnedBytes::from_vec({0, 41, 255}));
  auto reader = FieldNormReader::open(slice);
  ASSERT_TRUE(reader.has_value());
  EXPECT_EQ(reader->num_docs(), 3u);
  EXPECT_EQ(reader->fieldnorm_id(1), 41);
  EXPECT_EQ(reader->fieldnorm(1), 42u);
  EXPECT_EQ(reader->fieldnorm(2), 2013265944u);
  EXPECT_EQ(reader->fieldnorm_id(7), 0);  // beyond a short file

  const auto constant = FieldNormReader::constant(10, 1);
  EXPECT_EQ(constant.num_docs(), 10u);
  // A constant reader gives the same id for any doc. Count 1 stays exact because counts up to 40
  // map to themselves.
  EXPECT_EQ(constant.fieldnorm_id(9), 1);
  EXPECT_EQ(constant.fieldnorm(3), 1u);
}

}  // namespace
}  // namespace lumidex::fieldnorm

namespace lumidex::fieldnorm {
namespace {

TEST(FieldNormFileTest, WrittenSubFilesReadBack) {
  auto writer = FieldNormsWriter::for_schema(norms_schema());
  writer.record(0, schema::Field(0), 3);
  writer.record(3, schema::Field(0), 1000000);
  writer.record(1, schema::Field(4), 2);
  writer.fill_up_to_max_doc(5);

  common::ByteVec file;
  directory::CompositeFileWriter composite(
      common::BufferedFileWriter(std::make_unique<common::VecWriter>(&file)));
  // Serializes into the in-memory vector, which is then reopened as a file slice.
  ASSERT_TRUE(writer.serialize(composite, std::nullopt).has_value());

  auto readers = FieldNormReaders::open(common::FileSlice::from_bytes(common::OwnedBytes::from_vec(file)));
  ASSERT_TRUE(readers.has_value()) << readers.error().to_string();
  auto title = readers->get_reader(schema::Field(0), "title");
  ASSERT_TRUE(title.has_value());
  // Five documents, because fill_up_to_max_doc(5) padded the buffer before writing.
  EXPECT_EQ(title->num_docs(), 5u);
  EXPECT_EQ(title->fieldnorm_id(0), 3);
  EXPECT_EQ(title->fieldnorm_id(3), 167);
  EXPECT_EQ(title->fieldnorm_id(4), 0);
  EXPECT_EQ(readers->get_reader(schema::Field(4), "n")->fieldnorm(1), 2u);

  // Field 2 had no buffer, so no sub-file was written and the lookup fails with the schema error.
  auto missing = readers->get_reader(schema::Field(2), "tags");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().to_string(),
            "Schema error: 'Field norm not found for field \"tags\". Was the field set to record norm during indexing?'");
}

}  // namespace
}  // namespace lumidex::fieldnorm
