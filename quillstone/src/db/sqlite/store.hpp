// SqliteStorage: the document store's handle over one SQLite database file. Its only state
// is the shared connection pool: every copy uses the same pool, and the pool closes when
// the last copy goes away. Open it once with sqlite_storage_connect, which creates a
// missing schema or migrates an older one. All operations are thread-safe; each runs its
// statements on a pooled connection's worker thread and resumes the caller's coroutine on
// the caller's executor.
//
// Usage:
//   auto store = co_await quillstone::db::sqlite::sqlite_storage_connect("sqlite:///var/lib/q/db.sqlite");
//   if (!store) co_return tl::unexpected(store.error());
//   auto id = co_await store->resolve_path("/docs/a.md", quillstone::db::EntryKind::File);
//
// Access keys: the table keeps the SHA-256 hex digest of every key text, never the text.
#pragma once

#include "quillstone/src/db/sqlite/storage.hpp"

#include <memory>

namespace quillstone::db::sqlite {

class ConnectionPool;

class SqliteStorage final : public Storage {
 public:
  // An unconnected handle (only so that results can be default-constructed, as
  // asio::co_spawn requires); use only handles that sqlite_storage_connect returned.
  SqliteStorage() = default;
  explicit SqliteStorage(std::shared_ptr<ConnectionPool> pool) : pool_(std::move(pool)) {}

  StoreTask<EntryId> resolve_path(std::string path, std::optional<EntryKind> expected_kind) override;
  StoreTask<std::string> canonical_path(EntryId entry_id) override;
  StoreTask<std::string> parent_dir_path_for_file(EntryId file_id) override;
  StoreTask<EntryId> ensure_directory_path(std::string dir_path) override;

  StoreTask<EntryId> create_directory(std::string path, std::optional<std::string> description,
                                      bool parents) override;
  StoreTask<void> delete_directory(std::string path) override;
  StoreTask<void> delete_directory_recursive(std::string path) override;
  StoreTask<void> rename_directory(std::string old_path, std::string new_path) override;
  StoreTask<void> move_directory(EntryId dir_id, std::string new_parent_path, std::string new_name) override;

  StoreTask<FileWrite> create_file(std::string path, std::string content) override;
  StoreTask<FileWrite> update_file(EntryId file_id, std::string content) override;
  StoreTask<FileWrite> update_file_if_revision_matches(EntryId file_id, std::string content,
                                                       std::string expected_revision) override;
  StoreTask<FileWrite> append_file(EntryId file_id, std::string text) override;
  StoreTask<FileWrite> rename_file(EntryId file_id, std::string new_name) override;
  StoreTask<FileWrite> move_file(EntryId file_id, std::string new_parent_path, std::string new_name) override;
  StoreTask<void> delete_file(EntryId file_id) override;

  StoreTask<std::string> get_file_content(EntryId file_id) override;
  StoreTask<FileMeta> get_file_meta(EntryId file_id) override;
  StoreTask<std::vector<DirectoryEntry>> list_directory(std::string dir_path) override;

  StoreTask<std::optional<std::string>> entry_description(std::string path) override;
  StoreTask<std::optional<std::string>> set_entry_description(std::string path,
                                                              std::optional<std::string> description) override;

  StoreTask<void> touch(EntryId file_id) override;
  StoreTask<FileWrite> bump_file_modified_at(EntryId file_id) override;
  StoreTask<std::optional<std::string>> set_entry_modified_at(EntryId entry_id, Timestamp modified_at) override;

  StoreTask<FileIndexRow> file_index_row(EntryId file_id) override;
  StoreTask<std::vector<std::pair<EntryId, FileIndexRow>>> files_for_search_reindex(
      std::optional<std::string> directory_path_filter) override;
  StoreTask<std::vector<FileDisplayRow>> files_display_batch(std::vector<EntryId> ids) override;

  // ACL table. Bodies are checked with parse_acl_body before they are stored and come
  // back byte for byte.
  StoreTask<std::vector<AclRow>> sqlite_acl_list();
  StoreTask<std::string> sqlite_acl_get(std::string name);
  StoreTask<void> sqlite_acl_upsert(std::string name, std::string body_json);
  StoreTask<void> sqlite_acl_delete(std::string name);
  StoreTask<std::optional<AclRow>> sqlite_auth_lookup_acl_named(std::string name);

  // Access-key table. The key text is hashed (SHA-256, lower-case hex) before it is stored
  // or looked up; the list shows the stored digests.
  StoreTask<std::vector<AccessKeyRow>> sqlite_psk_list();
  StoreTask<void> sqlite_psk_insert(std::string psk_name, std::string acl_name, std::string key);
  StoreTask<void> sqlite_psk_delete(std::string psk_name);
  StoreTask<std::optional<AclRow>> sqlite_auth_lookup_key(std::string key);

  const std::shared_ptr<ConnectionPool>& pool() const { return pool_; }

 private:
  std::shared_ptr<ConnectionPool> pool_;
};

// Opens the database named by "sqlite://PATH" through a pool of five connections (foreign
// keys on, busy time-out 5 s, acquire time-out 30 s), creating the file when missing, and
// brings its schema up to date.
StoreTask<SqliteStorage> sqlite_storage_connect(std::string db_uri);

// SHA-256 of the text as 64 lower-case hex digits: the stored form of an access key.
std::string access_key_digest(std::string_view key);

}  // namespace quillstone::db::sqlite
