// SqliteStorage: path resolution and entry paths.
#include "quillstone/src/db/sqlite/store_impl.hpp"

namespace quillstone::db::sqlite {

// Without an expected kind, a root path is answered as kRootId with no pool call, and a parse
// failure is returned here. Every other case resolves on a pooled connection and does not call
// span.done.
StoreTask<EntryId> SqliteStorage::resolve_path(std::string path, std::optional<EntryKind> expected_kind) {
  const std::string kind_text = debug_string(expected_kind);
  OpSpan span("resolve_path", {{"path", display(path)}, {"expected_kind", display(kind_text)}});
  // The root without a kind needs no statement.
  if (!expected_kind) {
    auto parsed = parse_resource_path(path);
    if (!parsed) co_return tl::unexpected(parsed.error());
    if (parsed->is_root()) co_return kRootId;
  }
  // resolve_path logs no error event of its own: its callers report the error.
  co_return co_await run_on(pool_, [&](Connection& c) { return sqlite::resolve_path(c, path, expected_kind); });
}

StoreTask<std::string> SqliteStorage::canonical_path(EntryId entry_id) {
  OpSpan span("canonical_path", {{"entry_id", entry_id}});
  co_return span.done(co_await run_on(pool_, [&](Connection& c) { return entry_path(c, entry_id); }));
}

// Runs the connection-level function of the same name on one pooled connection; file_index_row
// calls this method for its path step.
StoreTask<std::string> SqliteStorage::parent_dir_path_for_file(EntryId file_id) {
  OpSpan span("parent_dir_path_for_file", {{"file_id", file_id}});
  co_return span.done(
      co_await run_on(pool_, [&](Connection& c) { return sqlite::parent_dir_path_for_file(c, file_id); }));
}

// Delegates to the connection-level ensure_directory_path on one pooled connection and records the
// outcome in the span.
StoreTask<EntryId> SqliteStorage::ensure_directory_path(std::string dir_path) {
  OpSpan span("ensure_directory_path", {{"dir_path", display(dir_path)}});
  co_return span.done(
      co_await run_on(pool_, [&](Connection& c) { return sqlite::ensure_directory_path(c, dir_path); }));
}

}  // namespace quillstone::db::sqlite
