/*
 * Implements the path-based document writes. Each one splits a path into parent directory and
 * name, then either creates a document or writes to an existing one. Each public function builds a
 * logging span, wraps its work in a coroutine lambda and hands both to ops_framed. Put and append
 * first call ensure_directory_path so missing parents exist; create does not.
 * append_if_not_contains takes the per-document mutex from db.document_locks before reading the
 * stored content, so its check and its append run under one lock.
 */
#include "quillstone/src/db/ops/write_by_path.hpp"
#include "quillstone/src/db/ops/ops_frame.hpp"
#include "quillstone/src/db/ops/resolve.hpp"

namespace quillstone::db::ops {

namespace {
// Parse, split and name check shared by the writes.
tl::expected<ParentAndName, StoreError> split_checked(const std::string& path) {
  // The whole path must parse as a resource path before it is split; the parsed value is dropped
  // and only its error is used.
  if (auto parsed = parse_resource_path(path); !parsed) return tl::unexpected(parsed.error());
  auto split = split_parent_and_name(path);
  if (!split) return tl::unexpected(split.error());
  // Only the last segment, the name a create would add, goes through validate_entry_name.
  if (auto ok = validate_entry_name(split->name); !ok) return tl::unexpected(ok.error());
  return split;
}
}  // namespace

// A revision guard takes precedence over force. With both set, a missing document is returned as
// resolve_file_path's error instead of being created. With neither set, the call always attempts a
// create, and an existing name fails however create_file_in_directory reports it.
StoreTask<FileWrite> put_document_by_path(Db& db, std::string path, std::string content, bool force,
                                          std::optional<std::string> only_if_revision) {
  // Formatted here, before body runs, because body moves out of only_if_revision.
  const std::string revision_text = detail::debug_optional(only_if_revision);
  auto span = detail::ops_span("put_document_by_path", {{"only_if_revision", platform::log::display(revision_text)},
                                                        {"only_if", only_if_revision.has_value()}});
  // The lambda captures db, path, content and only_if_revision by reference, so its task is
  // awaited within this coroutine while those parameters are alive.
  auto body = [&]() -> StoreTask<FileWrite> {
    auto split = split_checked(path);
    if (!split) co_return tl::unexpected(split.error());
    // Parent directories are created before any lookup, so a write that later fails, for example
    // on a revision mismatch, can still leave newly created directories.
    auto parent = co_await db.storage.ensure_directory_path(split->parent);
    if (!parent) co_return tl::unexpected(parent.error());
    if (only_if_revision) {
      auto id = co_await resolve_file_path(db, path);
      if (!id) co_return tl::unexpected(id.error());
      // A missing document fails here with the lookup's error; the guarded path never creates.
      co_return co_await db.update_document_if_revision(*id, std::move(content), std::move(*only_if_revision));
    }
    if (force) {
      auto id = co_await resolve_file_path(db, path);
      if (id) co_return co_await db.update_document(*id, std::move(content));
      // Only NotFound falls through to the create below; any other lookup failure is returned as
      // is.
      if (id.error().kind != StoreErrorKind::NotFound) co_return tl::unexpected(id.error());
    }
    co_return co_await db.create_file_in_directory(split->parent, split->name, std::move(content));
  };
  co_return co_await detail::ops_framed(std::move(span), body());
}

// Does not create parent directories. The outcomes are: existing without force gives Duplicate;
// existing with force and a revision gives a guarded update; existing with force gives a plain
// update; missing with a revision gives NotFound for the path; missing otherwise gives a create.
StoreTask<FileWrite> create_document_at_path(Db& db, std::string path, std::string content, bool force,
                                             std::optional<std::string> only_if_revision) {
  const std::string revision_text = detail::debug_optional(only_if_revision);
  auto span = detail::ops_span("create_document_at_path",
                               {{"only_if_revision", platform::log::display(revision_text)},
                                {"only_if", only_if_revision.has_value()}});
  auto body = [&]() -> StoreTask<FileWrite> {
    auto split = split_checked(path);
    if (!split) co_return tl::unexpected(split.error());
    // The lookup runs before the parent is checked, so a missing parent shows up as a NotFound
    // lookup and then as the create's error.
    auto id = co_await resolve_file_path(db, path);
    if (id) {
      if (!force) co_return tl::unexpected(StoreError::duplicate("name already exists in directory"));
      if (only_if_revision) {
        co_return co_await db.update_document_if_revision(*id, std::move(content), std::move(*only_if_revision));
      }
      co_return co_await db.update_document(*id, std::move(content));
    }
    if (id.error().kind != StoreErrorKind::NotFound) co_return tl::unexpected(id.error());
    // A revision guard needs an existing document, so a missing one is NotFound even though a
    // create could run.
    if (only_if_revision) co_return tl::unexpected(StoreError::not_found(path));
    co_return co_await db.create_file_in_directory(split->parent, split->name, std::move(content));
  };
  co_return co_await detail::ops_framed(std::move(span), body());
}

// Checks the name but, unlike the other writes, does not run parse_resource_path on the full path.
// Without force it never looks the name up and always goes to create_file_in_directory.
StoreTask<FileWrite> append_document_by_path(Db& db, std::string path, std::string content, bool force) {
  auto body = [&]() -> StoreTask<FileWrite> {
    auto split = split_parent_and_name(path);
    if (!split) co_return tl::unexpected(split.error());
    if (auto ok = validate_entry_name(split->name); !ok) co_return tl::unexpected(ok.error());
    auto parent = co_await db.storage.ensure_directory_path(split->parent);
    if (!parent) co_return tl::unexpected(parent.error());
    if (force) {
      auto id = co_await resolve_file_path(db, path);
      if (id) co_return co_await db.append_document(*id, std::move(content));
      if (id.error().kind != StoreErrorKind::NotFound) co_return tl::unexpected(id.error());
    }
    co_return co_await db.create_file_in_directory(split->parent, split->name, std::move(content));
  };
  auto span = detail::ops_span("append_document_by_path");
  co_return co_await detail::ops_framed(std::move(span), body());
}

// Never creates the document: it must already resolve. The result has appended false and no write
// when content is empty or the stored text already contains marker.
StoreTask<ConditionalAppend> append_if_not_contains_by_path(Db& db, std::string path, std::string marker,
                                                            std::string content) {
  auto body = [&]() -> StoreTask<ConditionalAppend> {
    if (auto parsed = parse_resource_path(path); !parsed) co_return tl::unexpected(parsed.error());
    // An empty marker would be found by find in any text, so the append could never run.
    if (marker.empty()) {
      co_return tl::unexpected(StoreError::invalid_input("append_if_not_contains: marker must be non-empty"));
    }
    auto id = co_await resolve_file_path(db, path);
    if (!id) co_return tl::unexpected(id.error());
    // Empty content returns before taking the lock or reading the document.
    if (content.empty()) co_return ConditionalAppend{};
    // The guard stays held until the coroutine returns, so the read, the marker test and the
    // append form one step against other holders of this document's mutex.
    auto mutex = db.document_locks->lock_for(*id);
    auto guard = co_await mutex->lock();
    // Read the store itself, not the cache: the test must see every committed append.
    auto current = co_await db.storage.get_file_content(*id);
    if (!current) co_return tl::unexpected(current.error());
    // For example, with stored text "a\n#done\n" and marker "#done", find succeeds and nothing is
    // appended.
    if (current->find(marker) != std::string::npos) co_return ConditionalAppend{};
    auto written = co_await db.append_document(*id, std::move(content));
    if (!written) co_return tl::unexpected(written.error());
    co_return ConditionalAppend{true, std::move(*written)};
  };
  auto span = detail::ops_span("append_if_not_contains_by_path");
  co_return co_await detail::ops_framed(std::move(span), body());
}

}  // namespace quillstone::db::ops
