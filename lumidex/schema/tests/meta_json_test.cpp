/*
 * Checks the JSON entry writers used for index metadata. Each json_entry_* call writes one key and
 * its value into a platform writer. An empty optional is written as null, nested objects indent in
 * pretty style, and compact style has no spaces.
 */
#include <gtest/gtest.h>

#include "lumidex/schema/meta_json.hpp"
#include "platform/json/writer.hpp"

namespace lumidex::schema {
namespace {

TEST(MetaJsonTest, PrettyEntriesAndNulls) {
  platform::json::Writer w(platform::json::Style::Pretty);
  w.begin_object();
  // An all-zero segment id prints in the 8-4-4-4-12 hex grouping.
  json_entry_segment_id(w, "segment_id", SegmentIdBytes{});
  json_entry_u32(w, "max_doc", 7);
  json_entry_delete_meta(w, "deletes", std::nullopt);
  w.key("nested").begin_object();
  json_entry_delete_meta(w, "deletes", DeleteMetaJson{2, 9});
  json_entry_sort_by_field(w, "sort_by_field", std::nullopt);
  json_entry_sort_by_field(w, "sorted", IndexSortByFieldJson{"doc_id", SortOrder::Desc});
  json_entry_bool(w, "docstore_compress_dedicated_thread", true);
  w.end_object();
  w.end_object();
  EXPECT_EQ(w.str(), R"({
  "segment_id": "00000000-0000-0000-0000-000000000000",
  "max_doc": 7,
  "deletes": null,
  "nested": {
    "deletes": {
      "num_deleted_docs": 2,
      "opstamp": 9
    },
    "sort_by_field": null,
    "sorted": {
      "field": "doc_id",
      "order": "Desc"
    },
    "docstore_compress_dedicated_thread": true
  }
})");
}

TEST(MetaJsonTest, CompactFooterEntries) {
  platform::json::Writer w(platform::json::Style::Compact);
  w.begin_object();
  json_entry_version(w, "version", common::Version{0, 22, 1, 6});
  // The largest u32 prints unsigned, with no sign or wraparound.
  json_entry_u32(w, "crc", 4294967295u);
  w.end_object();
  EXPECT_EQ(w.str(), R"({"version":{"major":0,"minor":22,"patch":1,"index_format_version":6},"crc":4294967295})");
}

TEST(MetaJsonTest, SegmentIdGrouping) {
  SegmentIdBytes id;
  // Byte i is 0x11 times i (00, 11, ... ff), so every group boundary shows in the text.
  for (int i = 0; i < 16; ++i) id[i] = static_cast<std::uint8_t>(0x10 * (i % 16) + i);
  EXPECT_EQ(segment_id_text(id), "00112233-4455-6677-8899-aabbccddeeff");
}

}  // namespace
}  // namespace lumidex::schema
