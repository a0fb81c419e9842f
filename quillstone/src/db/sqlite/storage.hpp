// Storage: the interface of the document store over the entry tree (path resolution,
// directories, documents, listings, descriptions, times and the search feeds). Its only
// production implementation is SqliteStorage (store.hpp); tests of higher layers may put
// another behind it. Every operation is an asynchronous operation that returns its result
// or a StoreError; implementations are safe to call from many coroutines at once.
//
// Write operations that change a document return a FileWrite with the revision, size and
// modified time that the write itself stored (read back with RETURNING), so a caller never
// reports what a later writer set.
#pragma once

#include "quillstone/src/db/entry_kind.hpp"
#include "quillstone/src/db/records.hpp"
#include "quillstone/src/db/timestamp.hpp"
#include "quillstone/src/store_error.hpp"

#include <boost/asio/awaitable.hpp>
#include <tl/expected.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillstone::db {

template <class T>
using StoreTask = boost::asio::awaitable<tl::expected<T, StoreError>>;

class Storage {
 public:
  virtual ~Storage() = default;

  // Paths. resolve_path: the id of the entry at an absolute path (NotFound with the
  // canonical text when missing or of the other kind; "entry /" for the root as a File).
  virtual StoreTask<EntryId> resolve_path(std::string path, std::optional<EntryKind> expected_kind) = 0;
  virtual StoreTask<std::string> canonical_path(EntryId entry_id) = 0;
  virtual StoreTask<std::string> parent_dir_path_for_file(EntryId file_id) = 0;
  // Creates every missing directory along the path; a concurrent creator of the same
  // directory is tolerated (its directory is used).
  virtual StoreTask<EntryId> ensure_directory_path(std::string dir_path) = 0;

  // Directories.
  virtual StoreTask<EntryId> create_directory(std::string path, std::optional<std::string> description,
                                              bool parents) = 0;
  virtual StoreTask<void> delete_directory(std::string path) = 0;
  virtual StoreTask<void> delete_directory_recursive(std::string path) = 0;
  virtual StoreTask<void> rename_directory(std::string old_path, std::string new_path) = 0;
  virtual StoreTask<void> move_directory(EntryId dir_id, std::string new_parent_path, std::string new_name) = 0;

  // Documents.
  virtual StoreTask<FileWrite> create_file(std::string path, std::string content) = 0;
  virtual StoreTask<FileWrite> update_file(EntryId file_id, std::string content) = 0;
  virtual StoreTask<FileWrite> update_file_if_revision_matches(EntryId file_id, std::string content,
                                                               std::string expected_revision) = 0;
  // Appends with a line feed between unless the old content ends with one.
  virtual StoreTask<FileWrite> append_file(EntryId file_id, std::string text) = 0;
  virtual StoreTask<FileWrite> rename_file(EntryId file_id, std::string new_name) = 0;
  virtual StoreTask<FileWrite> move_file(EntryId file_id, std::string new_parent_path, std::string new_name) = 0;
  virtual StoreTask<void> delete_file(EntryId file_id) = 0;

  // Reads (none of them changes accessed_at).
  virtual StoreTask<std::string> get_file_content(EntryId file_id) = 0;
  virtual StoreTask<FileMeta> get_file_meta(EntryId file_id) = 0;
  // Directories first, then documents, each by name in byte order.
  virtual StoreTask<std::vector<DirectoryEntry>> list_directory(std::string dir_path) = 0;

  // Descriptions. set_entry_description returns the document's new revision (none for a
  // directory).
  virtual StoreTask<std::optional<std::string>> entry_description(std::string path) = 0;
  virtual StoreTask<std::optional<std::string>> set_entry_description(std::string path,
                                                                      std::optional<std::string> description) = 0;

  // Times. set_entry_modified_at returns the document's new revision (none for a directory).
  virtual StoreTask<void> touch(EntryId file_id) = 0;
  virtual StoreTask<FileWrite> bump_file_modified_at(EntryId file_id) = 0;
  virtual StoreTask<std::optional<std::string>> set_entry_modified_at(EntryId entry_id, Timestamp modified_at) = 0;

  // Search feeds.
  virtual StoreTask<FileIndexRow> file_index_row(EntryId file_id) = 0;
  virtual StoreTask<std::vector<std::pair<EntryId, FileIndexRow>>> files_for_search_reindex(
      std::optional<std::string> directory_path_filter) = 0;
  // Rows come in no particular order; ids of directories or missing entries are skipped.
  virtual StoreTask<std::vector<FileDisplayRow>> files_display_batch(std::vector<EntryId> ids) = 0;
};

}  // namespace quillstone::db
