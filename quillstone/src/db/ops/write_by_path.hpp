// Writing documents by path: put (create, or replace with `force` or under a revision
// guard; missing parent directories are created), the strict create (the parent must
// exist), append by path (create, or append with `force`) and append-if-not-contains
// (under the document's own lock, so two such calls never both append).
//
// Every write reports what it stored itself (FileWrite: id, revision, size, modified
// time), never a revision read back later. An expected revision is compared in canonical
// UUID form.
//
// Thread-safety: coroutines over the shared Db; any number at once.
#pragma once

#include "quillstone/src/db/mod/db.hpp"

#include <optional>
#include <string>

namespace quillstone::db::ops {

StoreTask<FileWrite> put_document_by_path(Db& db, std::string path, std::string content, bool force,
                                          std::optional<std::string> only_if_revision);
StoreTask<FileWrite> create_document_at_path(Db& db, std::string path, std::string content, bool force,
                                             std::optional<std::string> only_if_revision);
StoreTask<FileWrite> append_document_by_path(Db& db, std::string path, std::string content, bool force);

struct ConditionalAppend {
  bool appended = false;
  std::optional<FileWrite> write;  // what the append stored, when it ran
};
StoreTask<ConditionalAppend> append_if_not_contains_by_path(Db& db, std::string path, std::string marker,
                                                            std::string content);

}  // namespace quillstone::db::ops
