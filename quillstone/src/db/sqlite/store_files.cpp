// SqliteStorage: document creation, content writes, renames, moves and deletes. Every write
// stamps a new revision and modified time and reads them back from the written row.
#include "quillstone/src/db/revision.hpp"
#include "quillstone/src/db/sqlite/store_impl.hpp"

namespace quillstone::db::sqlite {
namespace {

// Inserts a document (kind 1) with no description and the same time for created, modified and
// accessed. It returns the new id first, then the revision, size and modified_at that
// read_file_write reads from column 1.
constexpr std::string_view kInsertFileSql =
    "INSERT INTO entries (parent_id, kind, name, description, content, size, created_at, modified_at, "
    "accessed_at, revision)\n"
    "VALUES (?, 1, ?, NULL, ?, ?, ?, ?, ?, ?) RETURNING id, revision, size, modified_at";

// Puts a newline between the old content and the text unless the content already ends in one. In
// SQLite the SET expressions see the old column values, so size is the byte length of the same
// join, cast to BLOB. Example: "ab" plus "cd" gives "ab\ncd" with size 5, and so does "ab\n" plus
// "cd". Empty content gets a leading newline: "" plus "cd" gives "\ncd".
constexpr std::string_view kAppendSql =
    "UPDATE entries SET\n"
    "content = content || CASE WHEN substr(content, -1) = char(10) THEN '' ELSE char(10) END || ?,\n"
    "modified_at = ?,\n"
    "revision = ?,\n"
    "size = length(CAST(content || CASE WHEN substr(content, -1) = char(10) THEN '' ELSE char(10) END || ? AS "
    "BLOB))\n"
    "WHERE id = ? AND kind = 1 RETURNING revision, size, modified_at";

// Runs an UPDATE ... RETURNING revision, size, modified_at; no row is NotFound "file N".
template <class MapError, class... Args>
Sync<FileWrite> update_returning(Connection& c, EntryId file_id, MapError map_error, std::string_view sql_text,
                                 const Args&... args) {
  // The returned row is read while the statement is on it, and st->run is called only after that;
  // a failure of run is mapped by map_error as well.
  auto st = c.prepare_bound(sql_text, args...);
  if (!st) return tl::unexpected(map_error(st.error()));
  auto has = st->step();
  if (!has) return tl::unexpected(map_error(has.error()));
  // No row means nothing matched the WHERE. That covers an unknown id, an id of a directory, and a
  // failed revision condition, which the caller has to tell apart.
  if (!*has) return tl::unexpected(file_not_found(file_id));
  auto w = read_file_write(*st, file_id, 0);
  if (!w) return w;
  if (auto r = st->run(); !r) return tl::unexpected(map_error(r.error()));
  return w;
}

// One time and one revision shared by every column a single write stamps; create_file uses the
// same time for created, modified and accessed.
struct Stamp {
  std::int64_t now = 0;
  std::string revision;
};

Sync<Stamp> new_stamp() {
  auto now = current_time_nanos();
  if (!now) return tl::unexpected(now.error());
  return Stamp{*now, new_revision()};
}

}  // namespace

// Resolves the parent directory, then inserts. An INSERT that returns no row is reported as a SQL
// RowNotFound, not as NotFound.
StoreTask<FileWrite> SqliteStorage::create_file(std::string path, std::string content) {
  OpSpan span("create_file", {{"path", display(path)}});
  co_return span.done(co_await run_on(pool_, [&](Connection& c) -> Sync<FileWrite> {
    auto split = split_parent_and_name(path);
    if (!split) return tl::unexpected(split.error());
    auto parent = sqlite::resolve_path(c, split->parent, EntryKind::Dir);
    if (!parent) return tl::unexpected(parent.error());
    auto stamp = new_stamp();
    if (!stamp) return tl::unexpected(stamp.error());
    auto size = content_size(content);
    if (!size) return tl::unexpected(size.error());
    auto st = c.prepare_bound(kInsertFileSql, *parent, split->name, content, *size, stamp->now, stamp->now,
                              stamp->now, stamp->revision);
    if (!st) return tl::unexpected(map_write_error(st.error()));
    auto has = st->step();
    if (!has) return tl::unexpected(map_write_error(has.error()));
    if (!*has) return tl::unexpected(sql(SqlFailure::row_not_found()));
    auto id = st->get_int(0);
    if (!id) return tl::unexpected(sql(id.error()));
    // Column 0 holds the id, so the revision, size and modified_at fields start at column 1.
    auto w = read_file_write(*st, *id, 1);
    if (!w) return w;
    if (auto r = st->run(); !r) return tl::unexpected(map_write_error(r.error()));
    return w;
  }));
}

StoreTask<FileWrite> SqliteStorage::update_file(EntryId file_id, std::string content) {
  OpSpan span("update_file", {{"file_id", file_id}});
  co_return span.done(co_await run_on(pool_, [&](Connection& c) -> Sync<FileWrite> {
    auto stamp = new_stamp();
    if (!stamp) return tl::unexpected(stamp.error());
    auto size = content_size(content);
    if (!size) return tl::unexpected(size.error());
    // Replaces the whole content. Here size is computed in C++ and bound, whereas append_file
    // computes it in SQL.
    return update_returning(c, file_id, map_sql_error,
                            "UPDATE entries SET content = ?, size = ?, modified_at = ?, revision = ? "
                            "WHERE id = ? AND kind = 1 RETURNING revision, size, modified_at",
                            content, *size, stamp->now, stamp->revision, file_id);
  }));
}

// Optimistic write: the WHERE also requires the stored revision to equal expected_revision. When
// no row comes back, a second query tells a missing document (NotFound) from one whose revision
// changed (RevisionMismatch).
StoreTask<FileWrite> SqliteStorage::update_file_if_revision_matches(EntryId file_id, std::string content,
                                                                    std::string expected_revision) {
  OpSpan span("update_file_if_revision_matches",
              {{"expected_revision", display(expected_revision)}, {"file_id", file_id}});
  co_return span.done(co_await run_on(pool_, [&](Connection& c) -> Sync<FileWrite> {
    auto stamp = new_stamp();
    if (!stamp) return tl::unexpected(stamp.error());
    auto size = content_size(content);
    if (!size) return tl::unexpected(size.error());
    auto w = update_returning(c, file_id, map_sql_error,
                              "UPDATE entries SET content = ?, size = ?, modified_at = ?, revision = ? "
                              "WHERE id = ? AND kind = 1 AND revision = ? RETURNING revision, size, modified_at",
                              content, *size, stamp->now, stamp->revision, file_id, expected_revision);
    // Success, and any error other than NotFound, are returned as they are.
    if (w || w.error().kind != StoreErrorKind::NotFound) return w;
    // Refused: tell a missing document from a changed one.
    auto rev = query_row<std::optional<std::string>>(c, "SELECT revision FROM entries WHERE id = ? AND kind = 1", file_id);
    if (!rev) return tl::unexpected(sql(rev.error()));
    if (!*rev) return tl::unexpected(file_not_found(file_id));
    return tl::unexpected(StoreError::revision_mismatch(fmt::format("file {}", file_id)));
  }));
}

// text is bound twice because kAppendSql uses it once for content and once for size.
StoreTask<FileWrite> SqliteStorage::append_file(EntryId file_id, std::string text) {
  OpSpan span("append_file", {{"file_id", file_id}});
  co_return span.done(co_await run_on(pool_, [&](Connection& c) -> Sync<FileWrite> {
    auto stamp = new_stamp();
    if (!stamp) return tl::unexpected(stamp.error());
    return update_returning(c, file_id, map_sql_error, kAppendSql, text, stamp->now, stamp->revision, text,
                            file_id);
  }));
}

// A rename also stamps a new revision and modified time. Failures of the update are mapped by
// map_write_error.
StoreTask<FileWrite> SqliteStorage::rename_file(EntryId file_id, std::string new_name) {
  OpSpan span("rename_file", {{"file_id", file_id}});
  co_return span.done(co_await run_on(pool_, [&](Connection& c) -> Sync<FileWrite> {
    auto stamp = new_stamp();
    if (!stamp) return tl::unexpected(stamp.error());
    return update_returning(c, file_id, map_write_error,
                            "UPDATE entries SET name = ?, modified_at = ?, revision = ? WHERE id = ? AND kind = 1 "
                            "RETURNING revision, size, modified_at",
                            new_name, stamp->now, stamp->revision, file_id);
  }));
}

// The target parent must resolve as a directory. There is no subtree check here, since a document
// holds no entries.
StoreTask<FileWrite> SqliteStorage::move_file(EntryId file_id, std::string new_parent_path, std::string new_name) {
  OpSpan span("move_file",
              {{"file_id", file_id}, {"new_parent_path", display(new_parent_path)}, {"new_name", display(new_name)}});
  co_return span.done(co_await run_on(pool_, [&](Connection& c) -> Sync<FileWrite> {
    auto parent = sqlite::resolve_path(c, new_parent_path, EntryKind::Dir);
    if (!parent) return tl::unexpected(parent.error());
    auto stamp = new_stamp();
    if (!stamp) return tl::unexpected(stamp.error());
    return update_returning(c, file_id, map_write_error,
                            "UPDATE entries SET parent_id = ?, name = ?, modified_at = ?, revision = ? "
                            "WHERE id = ? AND kind = 1 RETURNING revision, size, modified_at",
                            *parent, new_name, stamp->now, stamp->revision, file_id);
  }));
}

// kind = 1 means a directory id changes no row and gives file_not_found, just like an unknown id.
StoreTask<void> SqliteStorage::delete_file(EntryId file_id) {
  OpSpan span("delete_file", {{"file_id", file_id}});
  co_return span.done(co_await run_on(pool_, [&](Connection& c) -> Sync<void> {
    return change_rows(c, map_sql_error, file_not_found(file_id), "DELETE FROM entries WHERE id = ? AND kind = 1",
                       file_id);
  }));
}

// Changes only modified_at and the revision; the content and size stay as they are and are
// returned unchanged.
StoreTask<FileWrite> SqliteStorage::bump_file_modified_at(EntryId file_id) {
  OpSpan span("bump_file_modified_at", {{"file_id", file_id}});
  co_return span.done(co_await run_on(pool_, [&](Connection& c) -> Sync<FileWrite> {
    auto stamp = new_stamp();
    if (!stamp) return tl::unexpected(stamp.error());
    return update_returning(c, file_id, map_sql_error,
                            "UPDATE entries SET modified_at = ?, revision = ? WHERE id = ? AND kind = 1 "
                            "RETURNING revision, size, modified_at",
                            stamp->now, stamp->revision, file_id);
  }));
}

}  // namespace quillstone::db::sqlite
