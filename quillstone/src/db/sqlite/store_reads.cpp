// SqliteStorage: document reads and directory listing. Nothing here writes.
#include "quillstone/src/db/sqlite/store_impl.hpp"

#include <vector>

namespace quillstone::db::sqlite {
namespace {

// Counts the documents anywhere below a directory; bind the directory's id.
const std::string kSubtreeFileCountSql =
    subtree_sql("SELECT COUNT(*) FROM entries WHERE kind = 1 AND id IN (SELECT id FROM sub)");

// One row of the listing query; revision and size are kept for documents only.
template <class ListingRow>
DirectoryEntry listing_entry(ListingRow row) {
  auto& [id, kind, name, description, created, modified, accessed, revision, size] = row;
  DirectoryEntry e;
  e.id = id;
  e.kind = kind;
  e.name = std::move(name);
  e.description = std::move(description);
  e.created_at = created;
  e.modified_at = modified;
  e.accessed_at = accessed;
  if (e.kind == EntryKind::File) {
    e.revision = std::move(revision);
    e.size = size;
  }
  return e;
}

}  // namespace

// kind = 1 makes a directory id give file_not_found, just like an unknown id.
StoreTask<std::string> SqliteStorage::get_file_content(EntryId file_id) {
  OpSpan span("get_file_content", {{"file_id", file_id}});
  co_return span.done(co_await run_on(pool_, [&](Connection& c) -> Sync<std::string> {
    auto content = query_row<std::string>(c, "SELECT content FROM entries WHERE id = ? AND kind = 1", file_id);
    if (!content) return tl::unexpected(sql(content.error()));
    if (!*content) return tl::unexpected(file_not_found(file_id));
    return std::move(**content);
  }));
}

// The path is left empty when m is built, then filled by a second query on the same connection.
StoreTask<FileMeta> SqliteStorage::get_file_meta(EntryId file_id) {
  OpSpan span("get_file_meta", {{"file_id", file_id}});
  co_return span.done(co_await run_on(pool_, [&](Connection& c) -> Sync<FileMeta> {
    auto row = query_row<std::int64_t, std::int64_t, std::string, Timestamp, Timestamp, Timestamp,
                         std::optional<std::string>, std::int64_t>(
        c,
        "SELECT id, parent_id, name, created_at, modified_at, accessed_at, revision, size\n"
        "FROM entries WHERE id = ? AND kind = 1",
        file_id);
    if (!row) return tl::unexpected(sql(row.error()));
    if (!*row) return tl::unexpected(file_not_found(file_id));
    auto& [id, parent, name, created, modified, accessed, revision, size] = **row;
    FileMeta m{id, parent, std::move(name), created, modified, accessed, std::move(revision), size, {}};
    auto path = entry_path(c, file_id);
    if (!path) return tl::unexpected(path.error());
    m.path = std::move(*path);
    return m;
  }));
}

// Lists direct children ordered by kind, then name. id != parent_id keeps a self-parented row,
// such as the root, out of its own listing. Each child directory then costs one more query for its
// recursive document count.
StoreTask<std::vector<DirectoryEntry>> SqliteStorage::list_directory(std::string dir_path) {
  OpSpan span("list_directory", {{"dir_path", display(dir_path)}});
  co_return span.done(co_await run_on(pool_, [&](Connection& c) -> Sync<std::vector<DirectoryEntry>> {
    auto dir = sqlite::resolve_path(c, dir_path, EntryKind::Dir);
    if (!dir) return tl::unexpected(dir.error());
    auto listed = query_rows<std::int64_t, EntryKind, std::string, std::optional<std::string>, Timestamp, Timestamp,
                             Timestamp, std::optional<std::string>, std::optional<std::int64_t>>(
        c,
        "SELECT id, kind, name, description, created_at, modified_at, accessed_at, revision, size\n"
        "FROM entries WHERE parent_id = ? AND id != parent_id ORDER BY kind, name",
        *dir);
    if (!listed) return tl::unexpected(sql(listed.error()));
    std::vector<DirectoryEntry> rows;
    rows.reserve(listed->size());
    for (auto& row : *listed) rows.push_back(listing_entry(std::move(row)));
    for (auto& row : rows) {
      if (row.kind != EntryKind::Dir) continue;
      auto n = c.query_int(kSubtreeFileCountSql, row.id);
      if (!n) return tl::unexpected(sql(n.error()));
      // A negative count cannot go into the unsigned field, so it is refused.
      if (*n < 0) return tl::unexpected(StoreError::invalid_input("file count overflow"));
      row.recursive_file_count = static_cast<std::uint64_t>(*n);
    }
    return rows;
  }));
}

}  // namespace quillstone::db::sqlite
