// Line views of one document by id: head, tail, slice and word count over its logical
// lines (line_text.hpp). Each reads the text through Db::get_document, so each moves the
// document's accessed_at (a slice with an invalid range fails before reading).
//
// Thread-safety: coroutines over the shared Db; any number at once.
#pragma once

#include "quillstone/src/db/mod/db.hpp"
#include "quillstone/src/db/ops/line_text.hpp"

#include <cstdint>
#include <string>

namespace quillstone::db::ops {

StoreTask<std::string> document_head(Db& db, EntryId file_id, std::uint32_t lines);
StoreTask<std::string> document_tail(Db& db, EntryId file_id, TailLines tail);
// InvalidInput "line range invalid" when start_line is 0 or end_line < start_line.
StoreTask<std::string> document_slice(Db& db, EntryId file_id, std::uint32_t start_line, std::uint32_t end_line);
StoreTask<DocumentCounts> document_wc(Db& db, EntryId file_id);

}  // namespace quillstone::db::ops
