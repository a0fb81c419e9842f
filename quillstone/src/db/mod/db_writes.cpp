/*
 * Implements the document writes and the steps after them. Content writes (update, conditional
 * update, append) go through write_content. It opens a cache write scope, awaits the store write,
 * and then runs finish_content_write, which indexes, drops the cache entry and wakes waiters.
 * Create, rename and move index the document directly and do not wake waiters. Delete removes the
 * index entry, cache entry, watcher entry and lock. Every index refresh goes through index_file,
 * whose per-shard turn serialises the row read and the upsert.
 */
#include "quillstone/src/db/mod/db.hpp"
#include "quillstone/src/db/mod/db_frame.hpp"
#include "quillstone/src/db/mod/revision_form.hpp"

namespace quillstone::db {

StoreTask<void> Db::index_file(EntryId file_id) {
  // The turn is chosen by hash among 64 mutexes, so different documents in the same shard also
  // wait for each other. The turn is held until return, covering both the row read and the upsert.
  auto turn = co_await index_turns_.of(file_id).lock();
  auto row = co_await storage.file_index_row(file_id);
  if (!row) co_return tl::unexpected(row.error());
  co_return co_await search_index->upsert_file(file_id, std::move(*row));
}

StoreTask<void> Db::finish_content_write(EntryId file_id, CacheWriteScope& cache_scope) {
  // Indexing runs before the cache scope ends and waiters are woken, so a woken waiter that
  // searches finds the new text whenever indexing succeeded.
  auto indexed = co_await index_file(file_id);
  // The store write has committed: drop the cached copy and wake the waiters whatever the
  // index step said, so no reader or waiter is left behind the stored content.
  cache_scope.finish();
  notify_document_changed(file_id);
  co_return indexed;
}

namespace {
template <class T>
tl::expected<T, StoreError> with_index_outcome(T value, const tl::expected<void, StoreError>& indexed) {
  if (!indexed) return tl::unexpected(indexed.error());
  return value;
}
}  // namespace

StoreTask<FileWrite> Db::write_content(EntryId file_id, StoreTask<FileWrite> store_write) {
  // The scope is opened before the store write is awaited, so cached reads of this document miss
  // for the whole write.
  CacheWriteScope scope(document_cache, file_id);
  auto written = co_await std::move(store_write);
  if (!written) co_return tl::unexpected(written.error());
  auto indexed = co_await finish_content_write(file_id, scope);
  co_return with_index_outcome(std::move(*written), indexed);
}

StoreTask<FileWrite> Db::update_document(EntryId file_id, std::string content) {
  auto span = detail::db_span("update_document", {{"file_id", file_id}, {"new_len", content.size()}});
  co_return co_await detail::db_framed(std::move(span),
                                      write_content(file_id, storage.update_file(file_id, std::move(content))));
}

StoreTask<FileWrite> Db::update_document_if_revision(EntryId file_id, std::string content,
                                                     std::string expected_revision) {
  auto span = detail::db_span("update_document_if_revision", {{"expected_revision", expected_revision},
                                                              {"file_id", file_id},
                                                              {"new_len", content.size()}});
  // The expected revision is canonicalised before the store compares it.
  auto store_write =
      storage.update_file_if_revision_matches(file_id, std::move(content), canonical_revision_text(expected_revision));
  co_return co_await detail::db_framed(std::move(span), write_content(file_id, std::move(store_write)));
}

StoreTask<FileWrite> Db::append_document(EntryId file_id, std::string text) {
  auto span = detail::db_span("append_document", {{"file_id", file_id}, {"append_len", text.size()}});
  auto body = [&]() -> StoreTask<FileWrite> {
    if (text.empty()) {
      // Only proves that the document exists; nothing is written or woken.
      auto meta = co_await storage.get_file_meta(file_id);
      if (!meta) co_return tl::unexpected(meta.error());
      // A document without a revision reports an empty revision text.
      co_return FileWrite{meta->id, meta->revision.value_or(""), meta->size, meta->modified_at};
    }
    co_return co_await write_content(file_id, storage.append_file(file_id, std::move(text)));
  };
  co_return co_await detail::db_framed(std::move(span), body());
}

StoreTask<FileWrite> Db::create_file_in_directory(std::string dir_path, std::string name, std::string content) {
  auto body = [&]() -> StoreTask<FileWrite> {
    if (auto ok = validate_entry_name(name); !ok) co_return tl::unexpected(ok.error());
    // For example, dir "/notes//" with name "a.md" gives "/notes/a.md", and dir "/" or "" gives
    // "/a.md".
    std::string path = dir_path;
    while (!path.empty() && path.back() == '/') path.pop_back();
    path += '/';
    path += name;
    auto created = co_await storage.create_file(std::move(path), std::move(content));
    if (!created) co_return tl::unexpected(created.error());
    // No cache scope is opened and no waiters are woken; only the index is refreshed for the new
    // id.
    auto indexed = co_await index_file(created->id);
    co_return with_index_outcome(std::move(*created), indexed);
  };
  auto span = detail::db_span("create_file_in_directory");
  co_return co_await detail::db_framed(std::move(span), body());
}

StoreTask<void> Db::delete_document(EntryId file_id) {
  auto body = [&]() -> StoreTask<void> {
    // The scope opens before the delete, so a fill racing the delete cannot cache the removed
    // content.
    CacheWriteScope scope(document_cache, file_id);
    auto deleted = co_await storage.delete_file(file_id);
    if (!deleted) co_return tl::unexpected(deleted.error());
    // The index entry is removed only after the store delete has committed.
    auto unindexed = co_await search_index->delete_file(file_id);
    // The row is gone: its cache entry, change channel and lock go too, whatever the
    // index said. Running waits keep their own sender and end by their time-out.
    scope.finish();
    document_watchers->remove(file_id);
    document_locks->remove(file_id);
    co_return unindexed;
  };
  auto span = detail::db_span("delete_document", {{"file_id", file_id}});
  co_return co_await detail::db_framed(std::move(span), body());
}

StoreTask<FileWrite> Db::rename_document(EntryId file_id, std::string new_name) {
  auto span = detail::db_span("rename_document", {{"file_id", file_id}, {"new_name", new_name}});
  auto body = [&]() -> StoreTask<FileWrite> {
    if (auto ok = validate_entry_name(new_name); !ok) co_return tl::unexpected(ok.error());
    // Validation runs before the scope opens, so an invalid name fails without touching the cache.
    CacheWriteScope scope(document_cache, file_id);
    auto renamed = co_await storage.rename_file(file_id, std::move(new_name));
    if (!renamed) co_return tl::unexpected(renamed.error());
    auto indexed = co_await index_file(file_id);
    // Rename and move drop the cached copy but do not wake waiters.
    scope.finish();
    co_return with_index_outcome(std::move(*renamed), indexed);
  };
  co_return co_await detail::db_framed(std::move(span), body());
}

StoreTask<FileWrite> Db::move_document_to_directory(EntryId file_id, std::string new_parent_path,
                                                    std::string new_name) {
  auto body = [&]() -> StoreTask<FileWrite> {
    // Unlike rename, no name validation happens here; the store receives the name as given.
    CacheWriteScope scope(document_cache, file_id);
    auto moved = co_await storage.move_file(file_id, std::move(new_parent_path), std::move(new_name));
    if (!moved) co_return tl::unexpected(moved.error());
    auto indexed = co_await index_file(file_id);
    scope.finish();
    co_return with_index_outcome(std::move(*moved), indexed);
  };
  auto span = detail::db_span("move_document_to_directory", {{"file_id", file_id}});
  co_return co_await detail::db_framed(std::move(span),
                                       body());
}

}  // namespace quillstone::db
