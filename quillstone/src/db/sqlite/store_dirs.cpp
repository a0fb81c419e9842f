// SqliteStorage: directory creation, deletion, renaming and moves.
#include "quillstone/src/db/sqlite/store_impl.hpp"

#include <vector>

namespace quillstone::db::sqlite {
namespace {

// Lists the ids of a directory's subtree deepest first, so every entry comes before the directory
// that holds it; delete_directory_recursive deletes them in this order. Bind the directory's id.
const std::string kSubtreeDeepestFirstSql = subtree_sql("SELECT id FROM sub ORDER BY depth DESC");

// Counts 1 when the second id lies in the subtree of the first.
const std::string kCycleCheckSql = subtree_sql("SELECT COUNT(*) FROM sub WHERE id = ?");

// Creates only the last segment of path, and the parent must already resolve to a directory.
// Insert failures are mapped by map_write_error rather than returned as raw SQL failures.
Sync<EntryId> create_directory_plain(Connection& c, const std::string& path,
                                     const std::optional<std::string>& description) {
  auto split = split_parent_and_name(path);
  if (!split) return tl::unexpected(split.error());
  auto parent = resolve_path(c, split->parent, EntryKind::Dir);
  if (!parent) return tl::unexpected(parent.error());
  auto now = current_time_nanos();
  if (!now) return tl::unexpected(now.error());
  auto id = insert_directory_row(c, *parent, split->name, description, *now);
  if (!id) return tl::unexpected(map_write_error(id.error()));
  return *id;
}

// Walks the parsed names from the root while each child exists and is a directory, then creates
// the rest in order. Example: for /a/b/c with /a present and b missing, first_missing is 1, so b
// and then c are created, and only c gets the description. The id of the last segment is returned,
// even when every segment already exists.
Sync<EntryId> create_directory_with_parents(Connection& c, const std::string& path,
                                            const std::optional<std::string>& description) {
  auto parsed = parse_resource_path(path);
  if (!parsed) return tl::unexpected(parsed.error());
  const auto& names = parsed->names();
  if (names.empty()) {
    return tl::unexpected(StoreError::invalid_input("path must name an entry under root (not / alone)"));
  }
  constexpr std::string_view kFileMessage = "create_directory: path segment names an existing file (";
  EntryId current = kRootId;
  // Staying at names.size() means every segment exists, so the second loop creates nothing and the
  // walked id is returned.
  size_t first_missing = names.size();
  for (size_t i = 0; i < names.size(); ++i) {
    auto child = find_child(c, current, names[i]);
    if (!child) return tl::unexpected(child.error());
    if (!*child) {
      first_missing = i;
      break;
    }
    // A document anywhere on the walk stops the call, because nothing can be created under it.
    if ((*child)->kind == EntryKind::File) {
      return tl::unexpected(StoreError::invalid_input(fmt::format("{}{})", kFileMessage, names[i])));
    }
    current = (*child)->id;
  }
  for (size_t i = first_missing; i < names.size(); ++i) {
    const bool last = i + 1 == names.size();
    // A directory that a concurrent request created first is used as it is.
    auto id = create_or_reuse_directory(c, current, names[i], last ? description : std::nullopt, kFileMessage);
    if (!id) return tl::unexpected(id.error());
    current = *id;
  }
  return current;
}

// The directory at `path` for a delete: the root is refused.
Sync<EntryId> directory_to_delete(Connection& c, std::string_view path) {
  auto id = resolve_path(c, path, EntryKind::Dir);
  if (!id) return id;
  if (*id == kRootId) return tl::unexpected(StoreError::invalid_input("cannot delete root"));
  return id;
}

}  // namespace

// parents picks the walk that creates missing ancestors. The lambda captures the coroutine's
// parameters by reference; they live in the coroutine frame, which stays alive while run_on is
// awaited.
StoreTask<EntryId> SqliteStorage::create_directory(std::string path, std::optional<std::string> description,
                                                   bool parents) {
  OpSpan span("create_directory", {{"path", display(path)}, {"parents", parents}});
  co_return span.done(co_await run_on(pool_, [&](Connection& c) {
    return parents ? create_directory_with_parents(c, path, description)
                   : create_directory_plain(c, path, description);
  }));
}

// Deletes one directory row; kind = 0 limits the delete to directories. SQL failures go through
// map_delete_directory_error, and a delete that changes no row gives NotFound for path.
StoreTask<void> SqliteStorage::delete_directory(std::string path) {
  OpSpan span("delete_directory", {{"path", display(path)}});
  co_return span.done(co_await run_on(pool_, [&](Connection& c) -> Sync<void> {
    auto id = directory_to_delete(c, path);
    if (!id) return tl::unexpected(id.error());
    return change_rows(c, map_delete_directory_error, StoreError::not_found(path),
                       "DELETE FROM entries WHERE id = ? AND kind = 0", *id);
  }));
}

// Collects the subtree ids first, then deletes them deepest first, one row at a time, with one
// prepared statement. The deletes run inside one transaction, which is committed only after every
// delete has succeeded.
StoreTask<void> SqliteStorage::delete_directory_recursive(std::string path) {
  OpSpan span("delete_directory_recursive", {{"path", display(path)}});
  co_return span.done(co_await run_on(pool_, [&](Connection& c) -> Sync<void> {
    auto id = directory_to_delete(c, path);
    if (!id) return tl::unexpected(id.error());
    auto ids = query_rows<EntryId>(c, kSubtreeDeepestFirstSql, *id);
    if (!ids) return tl::unexpected(sql(ids.error()));
    auto tx = Transaction::begin(c);
    if (!tx) return tl::unexpected(sql(tx.error()));
    auto st = c.prepare("DELETE FROM entries WHERE id = ?");
    if (!st) return tl::unexpected(sql(st.error()));
    for (EntryId row : *ids) {
      st->bind(1, row);
      if (auto r = st->run(); !r) return tl::unexpected(sql(r.error()));
      // reset lets the same prepared statement be bound and run again for the next id.
      if (auto r = st->reset(); !r) return tl::unexpected(sql(r.error()));
    }
    if (auto r = tx->commit(); !r) return tl::unexpected(sql(r.error()));
    return {};
  }));
}

// Only the name changes. Both paths must have the same parent text, so relocation goes through
// move_directory. The parents are compared as split text, not as resolved ids.
StoreTask<void> SqliteStorage::rename_directory(std::string old_path, std::string new_path) {
  OpSpan span("rename_directory", {{"old_path", display(old_path)}, {"new_path", display(new_path)}});
  co_return span.done(co_await run_on(pool_, [&](Connection& c) -> Sync<void> {
    auto old_split = split_parent_and_name(old_path);
    if (!old_split) return tl::unexpected(old_split.error());
    auto new_split = split_parent_and_name(new_path);
    if (!new_split) return tl::unexpected(new_split.error());
    if (old_split->parent != new_split->parent) {
      return tl::unexpected(StoreError::invalid_input("rename_directory: parent must match (use move for relocation)"));
    }
    auto id = sqlite::resolve_path(c, old_path, EntryKind::Dir);
    if (!id) return tl::unexpected(id.error());
    if (*id == kRootId) return tl::unexpected(StoreError::invalid_input("cannot rename root"));
    auto now = current_time_nanos();
    if (!now) return tl::unexpected(now.error());
    return change_rows(c, map_write_error, StoreError::not_found(old_path),
                       "UPDATE entries SET name = ?, modified_at = ? WHERE id = ? AND kind = 0", new_split->name, *now,
                       *id);
  }));
}

// The cycle check and the update run in one transaction, which is committed only if both succeed.
// The root is refused before any query runs.
StoreTask<void> SqliteStorage::move_directory(EntryId dir_id, std::string new_parent_path, std::string new_name) {
  OpSpan span("move_directory",
              {{"dir_id", dir_id}, {"new_parent_path", display(new_parent_path)}, {"new_name", display(new_name)}});
  co_return span.done(co_await run_on(pool_, [&](Connection& c) -> Sync<void> {
    if (dir_id == kRootId) return tl::unexpected(StoreError::invalid_input("cannot move root"));
    auto parent = sqlite::resolve_path(c, new_parent_path, EntryKind::Dir);
    if (!parent) return tl::unexpected(parent.error());
    auto tx = Transaction::begin(c);
    if (!tx) return tl::unexpected(sql(tx.error()));
    // Binds dir_id as the subtree root and the new parent as the id sought. A count above 0 means
    // the new parent is dir_id itself or lies below it. Example: moving /a into /a/b finds b in
    // a's subtree, so the move is refused.
    auto inside = c.query_int(kCycleCheckSql, dir_id, *parent);
    if (!inside) return tl::unexpected(sql(inside.error()));
    if (*inside > 0) return tl::unexpected(StoreError::invalid_input("cannot move directory into its own subtree"));
    auto now = current_time_nanos();
    if (!now) return tl::unexpected(now.error());
    // kind = 0 means a document id changes no row, just like an unknown id, and both give NotFound
    // "directory N".
    if (auto r = change_rows(c, map_write_error, StoreError::not_found(fmt::format("directory {}", dir_id)),
                             "UPDATE entries SET parent_id = ?, name = ?, modified_at = ? WHERE id = ? AND kind = 0",
                             *parent, new_name, *now, dir_id);
        !r) {
      return r;
    }
    if (auto r = tx->commit(); !r) return tl::unexpected(sql(r.error()));
    return {};
  }));
}

}  // namespace quillstone::db::sqlite
