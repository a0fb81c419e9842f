/*
 * Implements description updates, touch by path, and index rebuilds. set_entry_description writes
 * through the store and then refreshes the index entry when the path names a document.
 * touch_document_by_path has two branches. Without a time, it bumps a document or creates an empty
 * one. With a time, it sets that modified_at on any entry, creating an empty document first when
 * nothing exists at the path. reindex reads the rows to index from the store and either replaces
 * the whole index or upserts only the rows below a directory.
 */
#include "quillstone/src/db/mod/db.hpp"
#include "quillstone/src/db/mod/db_frame.hpp"
#include "quillstone/src/db/ops/resolve.hpp"
#include "quillstone/src/db/ops/write_by_path.hpp"

namespace quillstone::db {

StoreTask<std::optional<std::string>> Db::set_entry_description(std::string path,
                                                                std::optional<std::string> description) {
  auto span = detail::db_span("set_entry_description", {{"path", path}});
  auto body = [&]() -> StoreTask<std::optional<std::string>> {
    if (auto parsed = parse_resource_path(path); !parsed) co_return tl::unexpected(parsed.error());
    auto revision = co_await storage.set_entry_description(path, std::move(description));
    if (!revision) co_return tl::unexpected(revision.error());
    // Any resolve failure, not only NotFound, is taken as "not a document", and the revision is
    // returned without indexing.
    auto file_id = co_await storage.resolve_path(path, EntryKind::File);
    if (!file_id) co_return std::move(*revision);  // a directory or the root: nothing to index
    auto indexed = co_await index_file(*file_id);
    if (!indexed) co_return tl::unexpected(indexed.error());
    co_return std::move(*revision);
  };
  co_return co_await detail::db_framed(std::move(span), body());
}

StoreTask<void> Db::touch_document_by_path(std::string path, std::optional<Timestamp> modified_at) {
  // Renders the optional time for the span, for example "Some(<time>)" or "None".
  const std::string modified_text = modified_at ? "Some(" + modified_at->debug_string() + ")" : std::string("None");
  auto span = detail::db_span("touch_document_by_path", {{"modified_at", platform::log::display(modified_text)},
                                                         {"exact_mtime", modified_at.has_value()}});
  auto body = [&]() -> StoreTask<void> {
    auto parsed = parse_resource_path(path);
    if (!parsed) co_return tl::unexpected(parsed.error());

    if (!modified_at) {
      auto file_id = co_await ops::resolve_file_path(*this, path);
      if (file_id) {
        // The scope opens before the bump, so reads miss and fills already under way go stale
        // until the new modified_at has committed.
        CacheWriteScope scope(document_cache, *file_id);
        auto bumped = co_await storage.bump_file_modified_at(*file_id);
        if (!bumped) co_return tl::unexpected(bumped.error());
        scope.finish();
        // Waiters are woken only after the bump has committed. This branch runs no index step.
        notify_document_changed(*file_id);
        co_return tl::expected<void, StoreError>{};
      }
      // Only a missing document leads to creation; any other resolve error is returned as it is.
      if (file_id.error().kind != StoreErrorKind::NotFound) co_return tl::unexpected(file_id.error());
      auto created = co_await ops::put_document_by_path(*this, path, "", false, std::nullopt);
      if (!created) co_return tl::unexpected(created.error());
      co_return tl::expected<void, StoreError>{};
    }

    // The root is refused only when a time is given.
    if (parsed->is_root()) co_return tl::unexpected(StoreError::invalid_input("cannot set modified_at on root"));
    // The path is resolved with no kind, so a directory gets the exact modified_at as well as a
    // document.
    auto entry_id = co_await storage.resolve_path(path, std::nullopt);
    if (!entry_id) {
      if (entry_id.error().kind != StoreErrorKind::NotFound) co_return tl::unexpected(entry_id.error());
      auto created = co_await ops::put_document_by_path(*this, path, "", false, std::nullopt);
      if (!created) co_return tl::unexpected(created.error());
      // The path is resolved again because creation returns no id this code uses, and the timed
      // write below needs one.
      entry_id = co_await storage.resolve_path(path, std::nullopt);
      if (!entry_id) co_return tl::unexpected(entry_id.error());
    }
    CacheWriteScope scope(document_cache, *entry_id);
    auto set = co_await storage.set_entry_modified_at(*entry_id, *modified_at);
    if (!set) co_return tl::unexpected(set.error());
    // Only a document has a cache entry; a directory's id never does, so dropping it
    // unconditionally is the same as dropping it after a document test.
    scope.finish();
    co_return tl::expected<void, StoreError>{};
  };
  co_return co_await detail::db_framed(std::move(span), body());
}

StoreTask<void> Db::reindex(std::optional<std::string> directory_path_filter) {
  const std::string filter_text = quote_debug_optional(directory_path_filter);
  // Both span fields carry the same rendered filter text.
  auto span = detail::db_span("reindex", {{"directory_path_filter", platform::log::display(filter_text)},
                                          {"directory", platform::log::display(filter_text)}});
  auto body = [&]() -> StoreTask<void> {
    // For example, no filter, "" and "/" each give a full rebuild, while "/notes" upserts only the
    // documents below /notes.
    const bool full = !directory_path_filter || directory_path_filter->empty() || *directory_path_filter == "/";
    // The empty text means the whole store, as no directory does (the store would refuse it
    // as a relative path).
    auto store_filter = directory_path_filter && directory_path_filter->empty() ? std::nullopt : directory_path_filter;
    auto rows = co_await storage.files_for_search_reindex(std::move(store_filter));
    if (!rows) co_return tl::unexpected(rows.error());
    // The count is taken before the rows are moved into the index.
    const std::size_t count = rows->size();
    if (full) {
      // The index opens its own replace_all_from_rows span (row_count) around this work.
      auto replaced = co_await search_index->replace_all_from_rows(std::move(*rows));
      if (!replaced) co_return tl::unexpected(replaced.error());
    } else {
      auto upserted = co_await search_index->upsert_batch(std::move(*rows));
      if (!upserted) co_return tl::unexpected(upserted.error());
    }
    // Logged only when the index step succeeded, with the number of rows read and the kind of
    // rebuild.
    QLOG_DEBUG(detail::kDbTarget, "reindex complete", {"doc_count", count}, {"full", full});
    co_return tl::expected<void, StoreError>{};
  };
  co_return co_await detail::db_framed(std::move(span), body());
}

}  // namespace quillstone::db
