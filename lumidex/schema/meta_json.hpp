// Entry writers of the index metadata JSON: each puts one key and its value into the
// object open in a platform JSON writer, in the writer's layout (pretty for the metadata
// file, compact for file footers). Plain functions; the writer belongs to the caller.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lumidex-common/engine_error.hpp"

namespace platform::json {
class Writer;
}

namespace lumidex::schema {

struct DeleteMetaJson {
  std::uint32_t num_deleted_docs = 0;
  std::uint64_t opstamp = 0;
};

enum class SortOrder : std::uint8_t { Asc, Desc };
// "Asc" or "Desc".
const char* sort_order_name(SortOrder order);

struct IndexSortByFieldJson {
  std::string field;
  SortOrder order = SortOrder::Asc;
};

using SegmentIdBytes = std::array<std::uint8_t, 16>;

// The 16 bytes as 32 lower-case hex digits grouped 8-4-4-4-12 with hyphens.
std::string segment_id_text(const SegmentIdBytes& id);

void json_entry_text(platform::json::Writer& w, std::string_view key, std::string_view text);
void json_entry_u32(platform::json::Writer& w, std::string_view key, std::uint32_t value);
void json_entry_bool(platform::json::Writer& w, std::string_view key, bool value);
void json_entry_segment_id(platform::json::Writer& w, std::string_view key, const SegmentIdBytes& id);
// null, or {"num_deleted_docs", "opstamp"}.
void json_entry_delete_meta(platform::json::Writer& w, std::string_view key,
                            const std::optional<DeleteMetaJson>& deletes);
// null, or {"field", "order"}.
void json_entry_sort_by_field(platform::json::Writer& w, std::string_view key,
                              const std::optional<IndexSortByFieldJson>& sort);
void json_entry_sort_order(platform::json::Writer& w, std::string_view key, SortOrder order);
// {"major", "minor", "patch", "index_format_version"}.
void json_entry_version(platform::json::Writer& w, std::string_view key, const common::Version& v);

}  // namespace lumidex::schema
