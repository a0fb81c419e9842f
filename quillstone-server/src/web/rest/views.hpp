// JSON views of the rows that REST routes and JSON-RPC methods return as lists, and the two
// filters that drop from a listing or a hit list what the caller may not see.
//
// Every object is a boost::json::object; written with serialize_sorted (json_response) its
// keys come out in ascending byte order. Timestamps are unsigned nanoseconds since the
// epoch, entry ids signed integers, absent optional values null. Pure functions: any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "quillstone/src/acl.hpp"
#include "quillstone/src/db/records.hpp"

namespace quillstone_server::web {

// Nanoseconds since the epoch as an unsigned integer (times before 1970 count as 0).
std::uint64_t timestamp_nanos(const quillstone::db::Timestamp& t);

// accessed_at, created_at, description, id, kind, modified_at, name, recursive_file_count,
// revision, size_bytes.
boost::json::object listing_row_json(const quillstone::db::DirectoryEntry& row);
boost::json::array listing_rows_json(std::vector<quillstone::db::DirectoryEntry> rows);

// Document rows only: accessed_at, created_at, id, modified_at, name, revision, size_bytes
// (0 when the row has no size).
boost::json::array document_meta_rows_json(std::vector<quillstone::db::DirectoryEntry> rows);

// document_id, line_number, path, score (null when not finite), snippet.
boost::json::object search_hit_json(std::int64_t document_id, std::string_view path, std::string_view snippet,
                                    float score, std::optional<std::uint64_t> line_number);

// Any hit record with the fields document_id, path, snippet, score and line_number.
template <class Hit>
boost::json::array search_hits_json(std::vector<Hit> hits) {
  boost::json::array out;
  out.reserve(hits.size());
  for (const auto& h : hits) out.push_back(search_hit_json(h.document_id, h.path, h.snippet, h.score, h.line_number));
  return out;
}

// line, text.
boost::json::object grep_line_json(std::uint64_t line, std::string_view text);
template <class GrepLine>
boost::json::array grep_lines_json(std::vector<GrepLine> lines) {
  boost::json::array out;
  out.reserve(lines.size());
  for (const auto& l : lines) out.push_back(grep_line_json(l.line, l.text));
  return out;
}

// body (the stored text, unparsed), name.
boost::json::array acl_rows_json(std::vector<quillstone::db::AclRow> rows);
// acl_name, key, name.
boost::json::array access_key_rows_json(std::vector<quillstone::db::AccessKeyRow> rows);

// The rows of a listing of `dir_path` that acl_dir_visible shows to the caller.
std::vector<quillstone::db::DirectoryEntry> retain_visible_rows(std::vector<quillstone::db::DirectoryEntry> rows,
                                                                std::string_view dir_path,
                                                                const quillstone::AclContext& context);

// The hits whose path check_read accepts, in their order.
template <class Hit>
std::vector<Hit> retain_readable_hits(std::vector<Hit> hits, const quillstone::AclContext& context) {
  std::vector<Hit> out;
  for (auto& h : hits) {
    if (quillstone::check_read(context, h.path)) out.push_back(std::move(h));
  }
  return out;
}

}  // namespace quillstone_server::web
