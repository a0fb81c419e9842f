/*
 * Turns database rows into boost::json values for the REST and JSON-RPC replies, and filters
 * listings down to what a caller may see. timestamp_nanos and optional_text are shared by the row
 * builders, so times come out as unsigned nanoseconds and absent text as null.
 * document_meta_rows_json keeps only document rows. retain_visible_rows joins each row's name onto
 * the listed directory's path and keeps only rows that acl_dir_visible reports visible.
 */
#include "quillstone-server/src/web/rest/views.hpp"

#include <cmath>
#include <limits>

#include "quillstone/src/resource_path.hpp"

namespace quillstone_server::web {

using quillstone::db::DirectoryEntry;
using quillstone::db::EntryKind;

std::uint64_t timestamp_nanos(const quillstone::db::Timestamp& t) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // This guards the multiply and add against overflow by saturating. For example, secs 18446744074
  // with nanos 0 exceeds (max - 0) / 1e9 = 18446744073, so kMax is returned.
  if (t.secs > (kMax - t.nanos) / 1'000'000'000ULL) return kMax;
  return t.secs * 1'000'000'000ULL + t.nanos;
}

namespace {

boost::json::value optional_text(const std::optional<std::string>& v) {
  // An absent value is written as JSON null; the key is still present.
  if (!v) return nullptr;
  return boost::json::value(*v);
}

}  // namespace

boost::json::object listing_row_json(const DirectoryEntry& row) {
  boost::json::object o;
  o["accessed_at"] = timestamp_nanos(row.accessed_at);
  o["created_at"] = timestamp_nanos(row.created_at);
  o["description"] = optional_text(row.description);
  o["id"] = static_cast<std::int64_t>(row.id);
  // The kind is written as its underlying integer value.
  o["kind"] = static_cast<std::int64_t>(row.kind);
  o["modified_at"] = timestamp_nanos(row.modified_at);
  o["name"] = row.name;
  o["recursive_file_count"] = row.recursive_file_count;
  o["revision"] = optional_text(row.revision);
  // A missing size is null here, unlike document_meta_rows_json, which writes 0.
  if (row.size) o["size_bytes"] = *row.size;
  else o["size_bytes"] = nullptr;
  return o;
}

boost::json::array listing_rows_json(std::vector<DirectoryEntry> rows) {
  boost::json::array out;
  out.reserve(rows.size());
  for (const auto& row : rows) out.push_back(listing_row_json(row));
  return out;
}

boost::json::array document_meta_rows_json(std::vector<DirectoryEntry> rows) {
  boost::json::array out;
  for (const auto& row : rows) {
    // Directory rows are skipped, so the output can be shorter than the input.
    if (row.kind != EntryKind::File) continue;
    boost::json::object o;
    o["accessed_at"] = timestamp_nanos(row.accessed_at);
    o["created_at"] = timestamp_nanos(row.created_at);
    o["id"] = static_cast<std::int64_t>(row.id);
    o["modified_at"] = timestamp_nanos(row.modified_at);
    o["name"] = row.name;
    o["revision"] = optional_text(row.revision);
    o["size_bytes"] = row.size.value_or(0);
    out.push_back(std::move(o));
  }
  return out;
}

boost::json::object search_hit_json(std::int64_t document_id, std::string_view path, std::string_view snippet,
                                    float score, std::optional<std::uint64_t> line_number) {
  boost::json::object o;
  o["document_id"] = document_id;
  if (line_number) o["line_number"] = *line_number;
  else o["line_number"] = nullptr;
  o["path"] = path;
  // NaN or infinity has no JSON number form, so it is written as null.
  if (std::isfinite(score)) o["score"] = static_cast<double>(score);
  else o["score"] = nullptr;
  o["snippet"] = snippet;
  return o;
}

boost::json::object grep_line_json(std::uint64_t line, std::string_view text) {
  boost::json::object o;
  o["line"] = line;
  o["text"] = text;
  return o;
}

boost::json::array acl_rows_json(std::vector<quillstone::db::AclRow> rows) {
  boost::json::array out;
  out.reserve(rows.size());
  for (auto& row : rows) {
    boost::json::object o;
    // The stored body text is moved in as a string and never parsed.
    o["body"] = std::move(row.body_json);
    o["name"] = std::move(row.name);
    out.push_back(std::move(o));
  }
  return out;
}

boost::json::array access_key_rows_json(std::vector<quillstone::db::AccessKeyRow> rows) {
  boost::json::array out;
  out.reserve(rows.size());
  for (auto& row : rows) {
    boost::json::object o;
    o["acl_name"] = std::move(row.acl_name);
    o["key"] = std::move(row.key);
    o["name"] = std::move(row.name);
    out.push_back(std::move(o));
  }
  return out;
}

std::vector<DirectoryEntry> retain_visible_rows(std::vector<DirectoryEntry> rows, std::string_view dir_path,
                                                const quillstone::AclContext& context) {
  std::vector<DirectoryEntry> out;
  for (auto& row : rows) {
    const std::string path = quillstone::join_child_path(dir_path, row.name);
    // An error from acl_dir_visible hides the row, the same as a false result.
    auto visible = quillstone::acl_dir_visible(context, path, row.kind == EntryKind::File);
    if (visible && *visible) out.push_back(std::move(row));
  }
  return out;
}

}  // namespace quillstone_server::web
