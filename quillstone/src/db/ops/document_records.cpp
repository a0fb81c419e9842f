/*
 * Read operations that return a document's metadata, optionally with its content, by id or by
 * path. Each public function opens an ops span and runs its work through `ops_framed`. The shared
 * helper reads the metadata from storage before the content from the facade.
 */
#include "quillstone/src/db/ops/document_records.hpp"
#include "quillstone/src/db/ops/ops_frame.hpp"
#include "quillstone/src/db/ops/resolve.hpp"

namespace quillstone::db::ops {

// The metadata read comes first, so an id that storage cannot describe fails without touching the
// facade's cache. The content comes through `get_document`, which may serve it from the cache.
StoreTask<DocumentBundle> detail::read_document_bundle(Db& db, EntryId file_id) {
  auto meta = co_await db.storage.get_file_meta(file_id);
  if (!meta) co_return tl::unexpected(meta.error());
  auto content = co_await db.get_document(file_id);
  if (!content) co_return tl::unexpected(content.error());
  co_return DocumentBundle{std::move(*meta), std::move(*content)};
}

// The span records only `file_id`; the helper does the reads.
StoreTask<DocumentBundle> cat_document_bundle(Db& db, EntryId file_id) {
  auto span = detail::ops_span("cat_document_bundle", {{"file_id", file_id}});
  co_return co_await detail::ops_framed(std::move(span), detail::read_document_bundle(db, file_id));
}

// The path is resolved as a document first, so a directory path fails in resolution and no
// metadata is read. The span carries no fields, so the path is not logged.
StoreTask<FileMeta> document_ref_by_path(Db& db, std::string path) {
  auto body = [&]() -> StoreTask<FileMeta> {
    auto id = co_await resolve_file_path(db, std::move(path));
    if (!id) co_return tl::unexpected(id.error());
    co_return co_await db.storage.get_file_meta(*id);
  };
  auto span = detail::ops_span("document_ref_by_path");
  co_return co_await detail::ops_framed(std::move(span), body());
}

// This reads metadata only, straight from storage, with no content read and no cache involved.
StoreTask<FileMeta> get_document_meta(Db& db, EntryId file_id) {
  auto span = detail::ops_span("get_document_meta", {{"file_id", file_id}});
  co_return co_await detail::ops_framed(std::move(span),
                                        db.storage.get_file_meta(file_id));
}

}  // namespace quillstone::db::ops
