// SqliteStorage: entry descriptions, access and modification times, and the search feeds.
#include "quillstone/src/db/revision.hpp"
#include "quillstone/src/db/sqlite/store_impl.hpp"

#include <vector>

namespace quillstone::db::sqlite {
namespace {

// Ids of every document anywhere in a directory's subtree; bind the directory's id.
const std::string kSubtreeFilesSql =
    subtree_sql("SELECT id FROM entries WHERE kind = 1 AND id IN (SELECT id FROM sub)");

// Ids per IN list in files_display_batch. Example: 1200 ids take three statements, with 500, 500
// and 200 parameters.
constexpr std::size_t kDisplayChunk = 500;

// name, description and content of one document; no row is RowNotFound when `row_required`
// (the id came from a query on the same connection), else NotFound "file N".
Sync<FileIndexRow> read_index_columns(Connection& c, EntryId file_id, std::string dir_path, bool row_required) {
  auto row = query_row<std::string, std::optional<std::string>, std::string>(
      c, "SELECT name, description, content FROM entries WHERE id = ? AND kind = 1", file_id);
  if (!row) return tl::unexpected(sql(row.error()));
  if (!*row) {
    if (row_required) return tl::unexpected(sql(SqlFailure::row_not_found()));
    return tl::unexpected(file_not_found(file_id));
  }
  auto& [name, description, content] = **row;
  // A NULL description becomes an empty string in the index row.
  return FileIndexRow{std::move(dir_path), std::move(name), description.value_or(std::string()), std::move(content)};
}

// Runs an UPDATE ... RETURNING kind, revision: the new revision of a document, nullopt for a
// directory, `missing` when no row was updated.
template <class... Args>
Sync<std::optional<std::string>> update_returning_revision(Connection& c, const StoreError& missing,
                                                           std::string_view sql_text, const Args&... args) {
  // The row is read before run, as in the document writes. kind then decides whether the revision
  // is reported.
  auto st = c.prepare_bound(sql_text, args...);
  if (!st) return tl::unexpected(sql(st.error()));
  auto row = next_row<EntryKind, std::optional<std::string>>(*st);
  if (!row) return tl::unexpected(sql(row.error()));
  if (!*row) return tl::unexpected(missing);
  if (auto r = st->run(); !r) return tl::unexpected(sql(r.error()));
  auto& [kind, revision] = **row;
  // A directory's revision column is not reported, whatever it holds.
  if (kind != EntryKind::File) return std::optional<std::string>{};
  return std::move(revision);
}

}  // namespace

// Works for either entry kind. A row that is missing after a successful resolve is reported as a
// SQL RowNotFound, not as NotFound.
StoreTask<std::optional<std::string>> SqliteStorage::entry_description(std::string path) {
  OpSpan span("entry_description", {{"path", display(path)}});
  co_return span.done(co_await run_on(pool_, [&](Connection& c) -> Sync<std::optional<std::string>> {
    auto id = sqlite::resolve_path(c, path, std::nullopt);
    if (!id) return tl::unexpected(id.error());
    auto description = query_row<std::optional<std::string>>(c, "SELECT description FROM entries WHERE id = ?", *id);
    if (!description) return tl::unexpected(sql(description.error()));
    if (!*description) return tl::unexpected(sql(SqlFailure::row_not_found()));
    return std::move(**description);
  }));
}

// Writes the description and modified_at of a directory or a document. Only a document gets a new
// revision, which is then returned. new_revision() is still computed for a directory, and the CASE
// discards it.
StoreTask<std::optional<std::string>> SqliteStorage::set_entry_description(std::string path,
                                                                           std::optional<std::string> description) {
  OpSpan span("set_entry_description", {{"path", display(path)}});
  co_return span.done(co_await run_on(pool_, [&](Connection& c) -> Sync<std::optional<std::string>> {
    auto id = sqlite::resolve_path(c, path, std::nullopt);
    if (!id) return tl::unexpected(id.error());
    auto now = current_time_nanos();
    if (!now) return tl::unexpected(now.error());
    return update_returning_revision(
        c, StoreError::not_found(path),
        "UPDATE entries SET description = ?, modified_at = ?, revision = CASE WHEN kind = 1 THEN ? ELSE revision "
        "END WHERE id = ? RETURNING kind, revision",
        description, *now, new_revision(), *id);
  }));
}

// Sets only accessed_at, so the revision and modified_at stay as they are. kind = 1 makes a
// directory id give file_not_found.
StoreTask<void> SqliteStorage::touch(EntryId file_id) {
  OpSpan span("touch", {{"file_id", file_id}});
  co_return span.done(co_await run_on(pool_, [&](Connection& c) -> Sync<void> {
    auto now = current_time_nanos();
    if (!now) return tl::unexpected(now.error());
    return change_rows(c, map_sql_error, file_not_found(file_id),
                       "UPDATE entries SET accessed_at = ? WHERE id = ? AND kind = 1", *now, file_id);
  }));
}

// The root is refused, and the time is converted to nanoseconds, before any connection is taken,
// so those errors need no pool call.
StoreTask<std::optional<std::string>> SqliteStorage::set_entry_modified_at(EntryId entry_id, Timestamp modified_at) {
  const std::string time_text = modified_at.debug_string();
  OpSpan span("set_entry_modified_at", {{"modified_at", display(time_text)}, {"entry_id", entry_id}});
  if (entry_id == kRootId) {
    co_return span.done<std::optional<std::string>>(
        tl::unexpected(StoreError::invalid_input("cannot set modified_at on root")));
  }
  auto nanos = modified_at.to_nanos();
  if (!nanos) co_return span.done<std::optional<std::string>>(tl::unexpected(nanos.error()));
  co_return span.done(co_await run_on(pool_, [&](Connection& c) -> Sync<std::optional<std::string>> {
    return update_returning_revision(
        c, StoreError::not_found(fmt::format("entry {}", entry_id)),
        "UPDATE entries SET modified_at = ?, revision = CASE WHEN kind = 1 THEN ? ELSE revision END WHERE id = ? "
        "RETURNING kind, revision",
        *nanos, new_revision(), entry_id);
  }));
}

// Uses two pool calls. The parent path comes from the public parent_dir_path_for_file, then the
// columns are read in a second call. With row_required false, a document that is gone by then
// gives NotFound rather than RowNotFound.
StoreTask<FileIndexRow> SqliteStorage::file_index_row(EntryId file_id) {
  // No span of its own: the parent-path step logs in its own span.
  auto dir_path = co_await parent_dir_path_for_file(file_id);
  if (!dir_path) co_return tl::unexpected(dir_path.error());
  co_return co_await run_on(pool_, [&](Connection& c) {
    return read_index_columns(c, file_id, std::move(*dir_path), false);
  });
}

// Without a filter every document is listed; with one, only the documents in that directory's
// subtree. Each id then gets its parent path and index columns on the same connection, where a row
// that has vanished counts as a SQL RowNotFound.
StoreTask<std::vector<std::pair<EntryId, FileIndexRow>>> SqliteStorage::files_for_search_reindex(
    std::optional<std::string> directory_path_filter) {
  const std::string filter_text = quote_debug_optional(directory_path_filter);
  OpSpan span("files_for_search_reindex",
              {{"directory_path_filter", display(filter_text)}, {"filter", display(filter_text)}});
  using Rows = std::vector<std::pair<EntryId, FileIndexRow>>;
  co_return span.done(co_await run_on(pool_, [&](Connection& c) -> Sync<Rows> {
    tl::expected<std::vector<EntryId>, SqlFailure> ids;
    if (!directory_path_filter) {
      ids = query_rows<EntryId>(c, "SELECT id FROM entries WHERE kind = 1");
    } else {
      auto dir = sqlite::resolve_path(c, *directory_path_filter, EntryKind::Dir);
      if (!dir) return tl::unexpected(dir.error());
      ids = query_rows<EntryId>(c, kSubtreeFilesSql, *dir);
    }
    if (!ids) return tl::unexpected(sql(ids.error()));
    Rows rows;
    rows.reserve(ids->size());
    for (EntryId id : *ids) {
      auto dir_path = sqlite::parent_dir_path_for_file(c, id);
      if (!dir_path) return tl::unexpected(dir_path.error());
      auto row = read_index_columns(c, id, std::move(*dir_path), true);
      if (!row) return tl::unexpected(row.error());
      rows.emplace_back(id, std::move(*row));
    }
    return rows;
  }));
}

StoreTask<std::vector<FileDisplayRow>> SqliteStorage::files_display_batch(std::vector<EntryId> ids) {
  OpSpan span("files_display_batch", {{"hit_count", static_cast<std::uint64_t>(ids.size())}});
  // An empty input returns before any query and without calling span.done.
  if (ids.empty()) co_return std::vector<FileDisplayRow>{};
  co_return span.done(co_await run_on(pool_, [&](Connection& c) -> Sync<std::vector<FileDisplayRow>> {
    std::vector<FileDisplayRow> rows;
    rows.reserve(ids.size());
    // Chunks cap each statement at kDisplayChunk parameters. Unknown ids and directory ids are
    // left out. An id repeated within one chunk comes back once, and with no ORDER BY the output
    // need not follow the input order.
    for (std::size_t start = 0; start < ids.size(); start += kDisplayChunk) {
      const std::size_t end = std::min(ids.size(), start + kDisplayChunk);
      std::string text = "SELECT id FROM entries WHERE kind = 1 AND id IN (";
      for (std::size_t i = start; i < end; ++i) {
        if (i != start) text += ", ";
        text += "?";
      }
      text += ")";
      auto st = c.prepare(text);
      if (!st) return tl::unexpected(sql(st.error()));
      // Parameters are numbered from 1 within each chunk, so the id at index start is bound to
      // parameter 1.
      for (std::size_t i = start; i < end; ++i) st->bind(static_cast<int>(i - start + 1), ids[i]);
      auto found = all_rows<EntryId>(*st);
      if (!found) return tl::unexpected(sql(found.error()));
      for (EntryId id : *found) {
        // Each found id costs two more queries on the same connection: one for its path and one
        // for its content.
        auto path = entry_path(c, id);
        if (!path) return tl::unexpected(path.error());
        auto content = query_row<std::string>(c, "SELECT content FROM entries WHERE id = ?", id);
        if (!content) return tl::unexpected(sql(content.error()));
        if (!*content) return tl::unexpected(sql(SqlFailure::row_not_found()));
        rows.push_back(FileDisplayRow{id, std::move(*path), std::move(**content)});
      }
    }
    return rows;
  }));
}

}  // namespace quillstone::db::sqlite
