// Path resolution of the path operations: the id of the document or directory at a path
// text (parsed strictly by the store; a missing entry and one of the other kind are the
// same NotFound with the canonical path), and whether a path names a document.
//
// Thread-safety: coroutines over the shared Db; any number at once.
#pragma once

#include "quillstone/src/db/mod/db.hpp"

#include <string>

namespace quillstone::db::ops {

// No ERROR event of its own (its callers log).
StoreTask<EntryId> resolve_file_path(Db& db, std::string path);
// Logs its failure, NotFound included.
StoreTask<EntryId> resolve_directory_path(Db& db, std::string path);
// resolve_file_path inside a span of its own, for the front ends.
StoreTask<EntryId> resolve_existing_file_path(Db& db, std::string path);
// True for a document, false for NotFound (missing, a directory, "/"); other errors fail.
StoreTask<bool> document_exists_at_path(Db& db, std::string path);

}  // namespace quillstone::db::ops
