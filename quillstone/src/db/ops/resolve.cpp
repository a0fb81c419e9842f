/*
 * Thin wrappers over the store's resolve_path with the kind File or Dir, each inside its own INFO
 * span. They differ in whether a failure, NotFound included, produces an ERROR event.
 */
#include "quillstone/src/db/ops/resolve.hpp"
#include "quillstone/src/db/ops/ops_frame.hpp"

namespace quillstone::db::ops {

StoreTask<EntryId> resolve_file_path(Db& db, std::string path) {
  auto span = detail::ops_span("resolve_file_path", {{"file_path", path}});
  // ops_spanned logs no failure, because callers such as document_exists_at_path decide whether
  // NotFound counts as an error.
  co_return co_await detail::ops_spanned(std::move(span), db.storage.resolve_path(std::move(path), EntryKind::File));
}

StoreTask<EntryId> resolve_directory_path(Db& db, std::string path) {
  auto span = detail::ops_span("resolve_directory_path", {{"dir_path", path}});
  co_return co_await detail::ops_framed(std::move(span), db.storage.resolve_path(std::move(path), EntryKind::Dir));
}

StoreTask<EntryId> resolve_existing_file_path(Db& db, std::string path) {
  auto span = detail::ops_span("resolve_existing_file_path");
  // This span carries no path field, unlike the one opened inside resolve_file_path.
  co_return co_await detail::ops_spanned(std::move(span),
                                         resolve_file_path(db, std::move(path)));
}

StoreTask<bool> document_exists_at_path(Db& db, std::string path) {
  auto body = [&]() -> StoreTask<bool> {
    auto id = co_await resolve_file_path(db, std::move(path));
    if (id) co_return true;
    // NotFound becomes false, so ops_framed logs nothing for a missing path; any other error is
    // passed on and logged once.
    if (id.error().kind == StoreErrorKind::NotFound) co_return false;
    co_return tl::unexpected(id.error());
  };
  auto span = detail::ops_span("document_exists_at_path");
  co_return co_await detail::ops_framed(std::move(span), body());
}

}  // namespace quillstone::db::ops
