// Plain records that the document store returns: directory listing rows, document
// metadata, search feed rows, ACL and access-key rows and the outcome of a document write.
// The caller owns them; nothing refers back to the database. Any thread.
#pragma once

#include "quillstone/src/db/entry_kind.hpp"
#include "quillstone/src/db/timestamp.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace quillstone::db {

// One entry of a directory listing. Directories carry no revision and no size; documents
// carry recursive_file_count 0.
struct DirectoryEntry {
  EntryId id = 0;
  EntryKind kind = EntryKind::Dir;
  std::string name;
  std::optional<std::string> description;
  Timestamp created_at;
  Timestamp modified_at;
  Timestamp accessed_at;
  std::optional<std::string> revision;
  std::optional<std::int64_t> size;
  std::uint64_t recursive_file_count = 0;
  friend bool operator==(const DirectoryEntry&, const DirectoryEntry&) = default;
};

// One document's metadata with its absolute path.
struct FileMeta {
  EntryId id = 0;
  EntryId parent_id = 0;
  std::string name;
  Timestamp created_at;
  Timestamp modified_at;
  Timestamp accessed_at;
  std::optional<std::string> revision;
  std::int64_t size = 0;
  std::string path;
  friend bool operator==(const FileMeta&, const FileMeta&) = default;
};

// What a document write set, read back from the written row itself (RETURNING), so a
// caller never reports the revision or size of a later writer.
struct FileWrite {
  EntryId id = 0;
  std::string revision;
  std::int64_t size = 0;
  Timestamp modified_at;
  friend bool operator==(const FileWrite&, const FileWrite&) = default;
};

// The indexable text of one document.
struct FileIndexRow {
  std::string dir_path;     // canonical path of the parent directory
  std::string name;
  std::string description;  // empty when the entry has none
  std::string content;
  friend bool operator==(const FileIndexRow&, const FileIndexRow&) = default;
};

// One displayable search hit.
struct FileDisplayRow {
  EntryId id = 0;
  std::string path;
  std::string content;
  friend bool operator==(const FileDisplayRow&, const FileDisplayRow&) = default;
};

// One ACL as stored: its name and its body text, unparsed.
struct AclRow {
  std::string name;
  std::string body_json;
  friend bool operator==(const AclRow&, const AclRow&) = default;
};

// One access key as listed. `key` is the stored SHA-256 hex digest of the key text: the
// key text itself is never stored.
struct AccessKeyRow {
  std::string name;
  std::string acl_name;
  std::string key;
  friend bool operator==(const AccessKeyRow&, const AccessKeyRow&) = default;
};

}  // namespace quillstone::db
