// Db: the one handle through which every front end reaches the document store, the search
// index, the document cache, the change watchers and the per-document locks. Open it once
// with Db::init and share the returned pointer for the life of the server.
//
// Every operation is a coroutine on the caller's executor, runs in an INFO span of the
// target "quillstone::db" named after it, logs one ERROR event (field `error`, the error's
// text form) when it fails and returns the StoreError unchanged. SQL runs on the store's
// worker threads and index work inside the index implementation, never on the caller's
// thread.
//
// A document write goes store -> index -> cache -> watchers. Once the store write has
// committed, the cache entry is dropped and (for content writes) the waiters are woken even
// when the index step fails; the index error is still returned. Writes report what the
// write itself stored (FileWrite: id, revision, size, modified time).
//
// Thread-safety: all members are safe to call from any number of coroutines at once; the
// members are set at construction and never replaced.
#pragma once

#include "quillstone/src/db/mod/change_watchers.hpp"
#include "quillstone/src/db/mod/document_cache.hpp"
#include "quillstone/src/db/mod/document_locks.hpp"
#include "quillstone/src/db/mod/sharded_by_id.hpp"
#include "quillstone/src/db/search_index/search_index.hpp"
#include "quillstone/src/db/sqlite/store.hpp"
#include "quillstone/src/resource_path.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillstone::db {

class Db {
 public:
  // Connects the store ("sqlite://PATH", schema created or migrated), opens the search
  // index at `index_path` (on the blocking pool) and builds the cache with room for
  // max(1, cache_size) documents; cache_size 0 switches the cache off.
  static StoreTask<std::shared_ptr<Db>> init(std::string db_uri, std::filesystem::path index_path,
                                             std::uint64_t cache_size);

  // Assembles a handle over an already connected store and an opened index.
  Db(sqlite::SqliteStorage storage, std::shared_ptr<search_index::SearchIndex> search_index,
     std::uint64_t cache_size);
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  sqlite::SqliteStorage storage;
  std::shared_ptr<search_index::SearchIndex> search_index;
  DocumentCache document_cache;
  const bool cache_enabled;
  std::shared_ptr<ChangeWatchers> document_watchers;
  std::shared_ptr<DocumentLocks> document_locks;

  // Reads. get_document serves from the cache when it can and records the read in the
  // document's accessed_at on every path.
  StoreTask<std::string> get_document(EntryId file_id);
  StoreTask<std::vector<DirectoryEntry>> list_directory(std::string dir_path);
  StoreTask<std::optional<std::string>> entry_description(std::string path);

  // Change notification. notify never fails and never creates an entry; wait returns true
  // when the time-out passed first, false on a change; "document wait closed" when the
  // channel closes.
  void notify_document_changed(EntryId file_id);
  StoreTask<bool> wait_until_document_changed(EntryId file_id, std::chrono::steady_clock::duration timeout);
  StoreTask<ChangeReceiver> subscribe_document_wait(EntryId file_id);

  // Content writes. An empty append writes nothing and reports the stored state.
  StoreTask<FileWrite> update_document(EntryId file_id, std::string content);
  // The expected revision is compared in canonical form (lower-case hyphenated).
  StoreTask<FileWrite> update_document_if_revision(EntryId file_id, std::string content,
                                                   std::string expected_revision);
  StoreTask<FileWrite> append_document(EntryId file_id, std::string text);

  // Creation in an existing directory (trailing "/" of the directory ignored).
  StoreTask<FileWrite> create_file_in_directory(std::string dir_path, std::string name, std::string content);

  // Document delete, rename and move.
  StoreTask<void> delete_document(EntryId file_id);
  StoreTask<FileWrite> rename_document(EntryId file_id, std::string new_name);
  StoreTask<FileWrite> move_document_to_directory(EntryId file_id, std::string new_parent_path, std::string new_name);

  // Directories.
  StoreTask<EntryId> create_directory(std::string path, std::optional<std::string> description, bool parents);
  StoreTask<void> delete_directory(std::string path);
  StoreTask<void> delete_directory_recursive(std::string path);
  StoreTask<void> rename_directory(std::string old_path, std::string new_path);
  StoreTask<void> move_directory(std::string path, std::string new_parent, std::string new_name);

  // Descriptions. Returns the document's new revision (none for a directory).
  StoreTask<std::optional<std::string>> set_entry_description(std::string path,
                                                              std::optional<std::string> description);

  // Touch: without a time bumps modified_at (waiters woken) or creates an empty document;
  // with a time sets exactly that modified_at on the entry.
  StoreTask<void> touch_document_by_path(std::string path, std::optional<Timestamp> modified_at);

  // Rebuilds the index: everything without a directory (or with "" or "/"), else the
  // documents below that directory.
  StoreTask<void> reindex(std::optional<std::string> directory_path_filter);

 private:
  // Reads the document's index row from the store and replaces its index entry. Index steps
  // of one document run one at a time, each reading the row inside its turn, so the entry
  // always ends with the text of the last committed write.
  StoreTask<void> index_file(EntryId file_id);
  // Index, cache, watchers after a committed content write.
  StoreTask<void> finish_content_write(EntryId file_id, CacheWriteScope& cache_scope);
  // Runs a store write of the document's content (not started yet) inside a cache write
  // scope, then the steps after a committed write; an index failure fails the whole.
  StoreTask<FileWrite> write_content(EntryId file_id, StoreTask<FileWrite> store_write);
  StoreTask<void> reindex_directory_subtree(std::string dir_path);

  // Turns of the index steps, by document id hash.
  ShardedById<platform::async::AsyncMutex, 64> index_turns_;
};

using DbHandle = std::shared_ptr<Db>;

}  // namespace quillstone::db
