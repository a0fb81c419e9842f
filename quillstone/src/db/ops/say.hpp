// Say: appends a chat block (a "## speaker" heading, the message and blank lines) to an
// existing document by path. Never creates the document.
//
// Thread-safety: a coroutine over the shared Db; any number at once.
#pragma once

#include "quillstone/src/db/mod/db.hpp"

#include <string>

namespace quillstone::db::ops {

StoreTask<FileWrite> say_document_by_path(Db& db, std::string path, std::string from_id, std::string message);

}  // namespace quillstone::db::ops
