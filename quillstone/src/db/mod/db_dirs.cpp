#include "quillstone/src/db/mod/db.hpp"
#include "quillstone/src/db/mod/db_frame.hpp"

namespace quillstone::db {

StoreTask<EntryId> Db::create_directory(std::string path, std::optional<std::string> description, bool parents) {
  auto span = detail::db_span("create_directory", {{"path", path}, {"parents", parents}});
  auto body = [&]() -> StoreTask<EntryId> {
    if (auto parsed = parse_resource_path(path); !parsed) co_return tl::unexpected(parsed.error());
    co_return co_await storage.create_directory(std::move(path), std::move(description), parents);
  };
  co_return co_await detail::db_framed(std::move(span), body());
}

StoreTask<void> Db::delete_directory(std::string path) {
  auto span = detail::db_span("delete_directory", {{"path", path}});
  co_return co_await detail::db_framed(std::move(span), storage.delete_directory(std::move(path)));
}

StoreTask<void> Db::delete_directory_recursive(std::string path) {
  auto span = detail::db_span("delete_directory_recursive", {{"path", path}});
  auto body = [&]() -> StoreTask<void> {
    auto rows = co_await storage.files_for_search_reindex(path);
    if (!rows) co_return tl::unexpected(rows.error());
    std::vector<EntryId> ids;
    ids.reserve(rows->size());
    for (const auto& [id, row] : *rows) ids.push_back(id);
    rows->clear();
    // Reads of the documents below miss from here on, until their rows are gone.
    std::vector<std::unique_ptr<CacheWriteScope>> scopes;
    scopes.reserve(ids.size());
    for (EntryId id : ids) scopes.push_back(std::make_unique<CacheWriteScope>(document_cache, id));
    auto deleted = co_await storage.delete_directory_recursive(std::move(path));
    if (!deleted) co_return tl::unexpected(deleted.error());
    tl::expected<void, StoreError> outcome;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      // After the first index failure no further removal is tried, but every deleted
      // document still leaves the cache and the watchers.
      if (outcome) outcome = co_await search_index->delete_file(ids[i]);
      scopes[i]->finish();
      document_watchers->remove(ids[i]);
    }
    co_return outcome;
  };
  co_return co_await detail::db_framed(std::move(span), body());
}

StoreTask<void> Db::reindex_directory_subtree(std::string dir_path) {
  auto rows = co_await storage.files_for_search_reindex(std::move(dir_path));
  if (!rows) co_return tl::unexpected(rows.error());
  co_return co_await search_index->upsert_batch(std::move(*rows));
}

StoreTask<void> Db::rename_directory(std::string old_path, std::string new_path) {
  auto span = detail::db_span("rename_directory", {{"old_path", old_path}, {"new_path", new_path}});
  auto body = [&]() -> StoreTask<void> {
    auto split = split_parent_and_name(new_path);
    if (!split) co_return tl::unexpected(split.error());
    if (auto ok = validate_entry_name(split->name); !ok) co_return tl::unexpected(ok.error());
    auto renamed = co_await storage.rename_directory(std::move(old_path), new_path);
    if (!renamed) co_return tl::unexpected(renamed.error());
    // The canonical form of the new path, so that the refresh finds what was committed.
    co_return co_await reindex_directory_subtree(join_child_path(split->parent, split->name));
  };
  co_return co_await detail::db_framed(std::move(span), body());
}

StoreTask<void> Db::move_directory(std::string path, std::string new_parent, std::string new_name) {
  auto body = [&]() -> StoreTask<void> {
    if (auto ok = validate_entry_name(new_name); !ok) co_return tl::unexpected(ok.error());
    auto dir_id = co_await storage.resolve_path(path, EntryKind::Dir);
    if (!dir_id) co_return tl::unexpected(dir_id.error());
    // The destination is computed from the parsed parent, never from its raw text, so a
    // committed move is always followed by a refresh of the right subtree.
    auto parent = parse_resource_path(new_parent);
    if (!parent) co_return tl::unexpected(parent.error());
    std::string new_path = join_child_path(parent->to_string(), new_name);
    auto moved = co_await storage.move_directory(*dir_id, std::move(new_parent), std::move(new_name));
    if (!moved) co_return tl::unexpected(moved.error());
    co_return co_await reindex_directory_subtree(std::move(new_path));
  };
  auto span = detail::db_span("move_directory");
  co_return co_await detail::db_framed(std::move(span), body());
}

}  // namespace quillstone::db
