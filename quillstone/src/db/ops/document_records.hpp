// A document's metadata with or without its text, for the front ends: the bundle of a read
// (metadata read before the text, so its accessed_at is the one from before this read),
// the reference by path and the metadata by id (neither moves accessed_at).
//
// Thread-safety: coroutines over the shared Db; any number at once.
#pragma once

#include "quillstone/src/db/mod/db.hpp"

#include <string>

namespace quillstone::db::ops {

struct DocumentBundle {
  FileMeta meta;
  std::string content;
  friend bool operator==(const DocumentBundle&, const DocumentBundle&) = default;
};

StoreTask<DocumentBundle> cat_document_bundle(Db& db, EntryId file_id);
StoreTask<FileMeta> document_ref_by_path(Db& db, std::string path);
StoreTask<FileMeta> get_document_meta(Db& db, EntryId file_id);

namespace detail {
// The metadata, then the text through the cache, without a span of its own: the body of a
// bundle read, for every operation that needs both.
StoreTask<DocumentBundle> read_document_bundle(Db& db, EntryId file_id);
}  // namespace detail

}  // namespace quillstone::db::ops
