/*
 * Writes the entries of the index metadata: each function emits one key and then its value (a
 * string, unsigned number, boolean, null or a nested object) into whatever object the caller's
 * writer has open. Segment ids are turned into hyphenated hex text and sort orders into their
 * names before being written, so the JSON never holds raw id bytes or enum numbers.
 */
#include "lumidex/schema/meta_json.hpp"

#include "platform/json/writer.hpp"

namespace lumidex::schema {

const char* sort_order_name(SortOrder order) { return order == SortOrder::Asc ? "Asc" : "Desc"; }

// Each byte gives two hex digits, high nibble first, and a hyphen goes in before bytes 4, 6, 8 and
// 10. That makes 32 digits plus 4 hyphens, the 36 characters reserved. For example, a first byte
// of 0xAB gives "ab".
std::string segment_id_text(const SegmentIdBytes& id) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < id.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[id[i] >> 4]);
    out.push_back(kHex[id[i] & 0x0F]);
  }
  return out;
}

void json_entry_text(platform::json::Writer& w, std::string_view key, std::string_view text) {
  w.key(key).string(text);
}

void json_entry_u32(platform::json::Writer& w, std::string_view key, std::uint32_t value) {
  w.key(key).uint(value);
}

void json_entry_bool(platform::json::Writer& w, std::string_view key, bool value) {
  w.key(key).boolean(value);
}

void json_entry_segment_id(platform::json::Writer& w, std::string_view key, const SegmentIdBytes& id) {
  w.key(key).string(segment_id_text(id));
}

void json_entry_delete_meta(platform::json::Writer& w, std::string_view key,
                            const std::optional<DeleteMetaJson>& deletes) {
  w.key(key);
  // An absent value still writes its key, followed by null, so the key is present in every output.
  if (!deletes) {
    w.null();
    return;
  }
  w.begin_object()
      .key("num_deleted_docs").uint(deletes->num_deleted_docs)
      .key("opstamp").uint(deletes->opstamp)
      .end_object();
}

void json_entry_sort_by_field(platform::json::Writer& w, std::string_view key,
                              const std::optional<IndexSortByFieldJson>& sort) {
  w.key(key);
  if (!sort) {
    w.null();
    return;
  }
  w.begin_object().key("field").string(sort->field);
  json_entry_sort_order(w, "order", sort->order);
  w.end_object();
}

void json_entry_sort_order(platform::json::Writer& w, std::string_view key, SortOrder order) {
  w.key(key).string(sort_order_name(order));
}

void json_entry_version(platform::json::Writer& w, std::string_view key, const common::Version& v) {
  w.key(key)
      .begin_object()
      .key("major").uint(v.major)
      .key("minor").uint(v.minor)
      .key("patch").uint(v.patch)
      .key("index_format_version").uint(v.index_format_version)
      .end_object();
}

}  // namespace lumidex::schema
