/*
 * Maps entry ids to slash paths and back on one connection, and creates the directories missing
 * along a path. entry_path climbs parent links with a recursive query and reverses the names.
 * resolve_path descends from id 1, passing the segments to SQL as a JSON array.
 * ensure_directory_path descends one segment at a time with find_child and inserts each absent
 * directory through create_or_reuse_directory, which recovers from a unique clash by looking the
 * child up again. SQL failures become StoreError at each step, except in insert_directory_row,
 * which returns the raw SqlFailure.
 */
#include "quillstone/src/db/sqlite/paths.hpp"

#include "platform/json/writer.hpp"
#include "quillstone/src/db/sqlite/rows.hpp"
#include "quillstone/src/db/sqlite/sql_error.hpp"
#include "quillstone/src/db/timestamp.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace quillstone::db::sqlite {
namespace {

// Level 0 is the entry itself, and each recursion adds its parent. The WHERE stops the climb at a
// row that is its own parent, so a self-parented top row ends the recursion instead of looping.
// For /docs/a the rows are a(0), docs(1), then the top row(2).
constexpr std::string_view kEntryPathSql = R"(
            WITH RECURSIVE up AS (
                SELECT id, parent_id, name, 0 AS lvl FROM entries WHERE id = ?
                UNION ALL
                SELECT e.id, e.parent_id, e.name, up.lvl + 1
                FROM entries e
                INNER JOIN up ON e.id = up.parent_id
                WHERE up.parent_id != up.id
            )
            SELECT name FROM up ORDER BY lvl ASC
            )";

// walk starts at (1, -1), and each step matches segment ri + 1 against a child of cur_id. Only a
// row that consumed the last index is selected, so a path that breaks off midway yields no row.
// For ["docs","a"]: (1,-1) → (docs,0) → (a,1), and MAX(idx) = 1 picks a's id.
constexpr std::string_view kPathWalkSql = R"(
            WITH RECURSIVE
            segs(idx, seg_name) AS (
                SELECT CAST(key AS INTEGER), value FROM json_each(?1)
            ),
            walk(cur_id, ri) AS (
                SELECT 1, -1
                UNION ALL
                SELECT e.id, s.idx
                FROM walk w
                JOIN segs s ON s.idx = w.ri + 1
                JOIN entries e ON e.parent_id = w.cur_id AND e.name = s.seg_name
            )
            SELECT cur_id FROM walk WHERE ri = (SELECT MAX(idx) FROM segs)
            )";

// Every directory row gets kind 0, NULL content and size, and the same value for all three
// timestamps. RETURNING id hands the new id back as a result row.
constexpr std::string_view kInsertDirectorySql =
    "INSERT INTO entries (parent_id, kind, name, description, content, size, created_at, modified_at, "
    "accessed_at)\n"
    "                VALUES (?, 0, ?, ?, NULL, NULL, ?, ?, ?) RETURNING id";

// A missing id becomes whatever map_sql_error makes of row_not_found.
Sync<EntryKind> kind_of(Connection& conn, EntryId id) {
  auto kind = query_row<EntryKind>(conn, "SELECT kind FROM entries WHERE id = ?", id);
  if (!kind) return tl::unexpected(map_sql_error(kind.error()));
  if (!*kind) return tl::unexpected(map_sql_error(SqlFailure::row_not_found()));
  return **kind;
}

}  // namespace

StoreError file_not_found(EntryId id) { return StoreError::not_found(fmt::format("file {}", id)); }

// Each name is escaped by append_string. An empty path gives "[]", and ["docs","a"] gives the
// array shown in the header.
std::string encode_path_segments_json(const ResourcePath& path) {
  std::string out = "[";
  bool first = true;
  for (const auto& name : path.names()) {
    if (!first) out.push_back(',');
    first = false;
    platform::json::append_string(out, name);
  }
  out.push_back(']');
  return out;
}

// The root is answered without a query. The query returns names entry-first, so they are reversed
// to root-first, and an empty top name is dropped so the root adds no segment. For example, [a,
// docs, ""] becomes [docs, a], which renders as a path.
Sync<std::string> entry_path(Connection& conn, EntryId id) {
  if (id == kRootId) return std::string("/");
  auto listed = query_rows<std::string>(conn, kEntryPathSql, id);
  if (!listed) return tl::unexpected(map_sql_error(listed.error()));
  std::vector<std::string>& names = *listed;
  // No rows means the id matched no entry.
  if (names.empty()) return tl::unexpected(StoreError::not_found(fmt::format("entry {}", id)));
  std::reverse(names.begin(), names.end());
  if (names.front().empty()) names.erase(names.begin());
  return ResourcePath(std::move(names)).to_string();
}

Sync<EntryId> resolve_path(Connection& conn, std::string_view path, std::optional<EntryKind> expected_kind) {
  auto parsed = parse_resource_path(path);
  if (!parsed) return tl::unexpected(parsed.error());
  // The root needs its own branch because, with no segments, MAX(idx) is NULL and ri = NULL never
  // holds. A kind mismatch is reported as NotFound, the same as absence.
  if (parsed->is_root()) {
    if (!expected_kind) return kRootId;
    auto kind = kind_of(conn, kRootId);
    if (!kind) return tl::unexpected(kind.error());
    if (*kind != *expected_kind) return tl::unexpected(StoreError::not_found("entry /"));
    return kRootId;
  }
  auto found = query_row<EntryId>(conn, kPathWalkSql, encode_path_segments_json(*parsed));
  if (!found) return tl::unexpected(map_sql_error(found.error()));
  if (!*found) return tl::unexpected(StoreError::not_found(parsed->to_string()));
  const EntryId id = **found;
  if (!expected_kind) return id;
  auto kind = kind_of(conn, id);
  if (!kind) return tl::unexpected(kind.error());
  if (*kind != *expected_kind) return tl::unexpected(StoreError::not_found(parsed->to_string()));
  return id;
}

Sync<std::string> parent_dir_path_for_file(Connection& conn, EntryId file_id) {
  // Only kind 1 rows match, so both a directory id and an unknown id give file_not_found.
  auto parent = query_row<EntryId>(conn, "SELECT parent_id FROM entries WHERE id = ? AND kind = 1", file_id);
  if (!parent) return tl::unexpected(map_sql_error(parent.error()));
  if (!*parent) return tl::unexpected(file_not_found(file_id));
  return entry_path(conn, **parent);
}

Sync<std::optional<ChildRow>> find_child(Connection& conn, EntryId parent_id, std::string_view name) {
  auto row = query_row<EntryId, EntryKind>(conn, "SELECT id, kind FROM entries WHERE parent_id = ? AND name = ?",
                                           parent_id, name);
  if (!row) return tl::unexpected(map_sql_error(row.error()));
  // An absent child is an empty optional, not an error.
  if (!*row) return std::optional<ChildRow>{};
  auto [id, kind] = **row;
  return std::optional<ChildRow>{ChildRow{id, kind}};
}

tl::expected<EntryId, SqlFailure> insert_directory_row(Connection& conn, EntryId parent_id, std::string_view name,
                                                       const std::optional<std::string>& description,
                                                       std::int64_t now) {
  auto st = conn.prepare_bound(kInsertDirectorySql, parent_id, name, description, now, now, now);
  if (!st) return tl::unexpected(st.error());
  // The RETURNING row carries the id. run() then steps the statement to its end, and a failure in
  // that last step is returned instead of the id.
  auto has = st->step();
  if (!has) return tl::unexpected(has.error());
  if (!*has) return tl::unexpected(SqlFailure::row_not_found());
  auto id = st->get_int(0);
  if (!id) return tl::unexpected(id.error());
  if (auto done = st->run(); !done) return tl::unexpected(done.error());
  return *id;
}

Sync<EntryId> create_or_reuse_directory(Connection& conn, EntryId parent_id, const std::string& name,
                                        const std::optional<std::string>& description,
                                        std::string_view file_message) {
  auto now = current_time_nanos();
  if (!now) return tl::unexpected(now.error());
  auto id = insert_directory_row(conn, parent_id, name, description, *now);
  if (id) return *id;
  const SqlFailure& failure = id.error();
  // A database failure whose message contains "UNIQUE" counts as a concurrent creation. A
  // directory found on the second look-up is reused; a file gives InvalidInput
  // "<file_message><name>)"; if the child is gone again, the code falls through to
  // map_write_error.
  if (failure.is_database() && failure.message.find("UNIQUE") != std::string::npos) {
    // Someone created an entry of this name since our look-up: use it when it is a
    // directory.
    auto again = find_child(conn, parent_id, name);
    if (!again) return tl::unexpected(again.error());
    if (*again) {
      if ((*again)->kind == EntryKind::File) {
        return tl::unexpected(StoreError::invalid_input(fmt::format("{}{})", file_message, name)));
      }
      return (*again)->id;
    }
  }
  return tl::unexpected(map_write_error(failure));
}

// Each existing directory is entered and each missing one is created; a file anywhere on the path
// stops the walk with InvalidInput. Directories created before a failure stay unless the caller
// holds a transaction. A root path runs no query and returns kRootId.
Sync<EntryId> ensure_directory_path(Connection& conn, std::string_view dir_path) {
  auto parsed = parse_resource_path(dir_path);
  if (!parsed) return tl::unexpected(parsed.error());
  constexpr std::string_view kFileMessage = "ensure_directory_path: path segment names an existing file (";
  EntryId current = kRootId;
  for (const auto& name : parsed->names()) {
    auto child = find_child(conn, current, name);
    if (!child) return tl::unexpected(child.error());
    if (*child) {
      if ((*child)->kind == EntryKind::File) {
        return tl::unexpected(StoreError::invalid_input(fmt::format("{}{})", kFileMessage, name)));
      }
      current = (*child)->id;
      continue;
    }
    auto created = create_or_reuse_directory(conn, current, name, std::nullopt, kFileMessage);
    if (!created) return tl::unexpected(created.error());
    current = *created;
  }
  return current;
}

}  // namespace quillstone::db::sqlite
