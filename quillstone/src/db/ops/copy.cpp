/*
 * Copies documents and directory trees by path for the `cp` operation. The body trims and parses
 * both paths and resolves the destination as a directory to fix the target path. It then tries the
 * source as a file before trying it as a directory. Directory trees are walked with an explicit
 * stack, creating each target directory through the storage layer. Every document goes through
 * `copy_document`, which reads through the facade and writes with `put_document_by_path`. The
 * whole body runs inside an ops span through `ops_framed`.
 */
#include "quillstone/src/db/ops/copy.hpp"
#include "quillstone/src/db/ops/ops_frame.hpp"
#include "quillstone/src/db/ops/path_text.hpp"
#include "quillstone/src/db/ops/resolve.hpp"
#include "quillstone/src/db/ops/write_by_path.hpp"

#include <utility>
#include <vector>

namespace quillstone::db::ops {

namespace {
// The read goes through `Db::get_document`, so a cached copy can serve it. The content is then
// written at `target`. An error from either step is returned as it is, and nothing is written if
// the read fails.
StoreTask<void> copy_document(Db& db, EntryId source_id, std::string target) {
  auto text = co_await db.get_document(source_id);
  if (!text) co_return tl::unexpected(text.error());
  auto put = co_await put_document_by_path(db, std::move(target), std::move(*text), true, std::nullopt);
  if (!put) co_return tl::unexpected(put.error());
  co_return tl::expected<void, StoreError>{};
}
}  // namespace

StoreTask<void> cp(Db& db, std::string src, std::string dst, bool recursive) {
  // The span records `src` and `dst` as the caller gave them, before any trimming.
  auto span = detail::ops_span("cp", {{"src", src}, {"dst", dst}});
  auto body = [&]() -> StoreTask<void> {
    const std::string s = trim_trailing_slashes(src);
    const std::string d = trim_trailing_slashes(dst);
    // An empty text or `/` is refused before parsing; a path made only of slashes trims to one of
    // these.
    if (s.empty() || s == "/") co_return tl::unexpected(StoreError::invalid_input("cp: invalid source path"));
    auto source = parse_resource_path(s);
    if (!source) co_return tl::unexpected(source.error());
    auto dest = parse_resource_path(d);
    if (!dest) co_return tl::unexpected(dest.error());
    // Every comparison below is between canonical texts.
    if (source->is_root()) co_return tl::unexpected(StoreError::invalid_input("cp: invalid source path"));
    const std::string source_path = source->to_string();
    const std::string dest_path = dest->to_string();

    auto dest_dir = co_await resolve_directory_path(db, d);
    // NotFound only means the destination is not an existing directory, and it becomes the copy's
    // own path. Any other error aborts the copy.
    if (!dest_dir && dest_dir.error().kind != StoreErrorKind::NotFound) co_return tl::unexpected(dest_dir.error());
    // Example: `cp /a.md /docs` with `/docs` a directory targets `/docs/a.md`. `cp /a.md /b.md`
    // targets `/b.md` itself.
    const std::string target = dest_dir ? join_child_path(dest_path, source->names().back()) : dest_path;

    auto source_file = co_await resolve_file_path(db, s);
    if (source_file) {
      // Both sides are canonical texts, so `/a.md/` and `/a.md` count as the same path here.
      if (target == source_path) {
        co_return tl::unexpected(StoreError::invalid_input("cp: cannot copy a file onto itself"));
      }
      // A file source never reaches the directory branch, so `recursive` has no effect on it.
      co_return co_await copy_document(db, *source_file, target);
    }
    auto source_dir = co_await resolve_directory_path(db, s);
    if (!source_dir) co_return tl::unexpected(source_dir.error());
    if (!recursive) co_return tl::unexpected(StoreError::invalid_input("cp: " + s + ": is a directory (use -r)"));
    // Appending `/` before the prefix test keeps `/xy` from counting as inside `/x`. Example:
    // copying `/x` into `/x/y` gives target `/x/y/x`, which starts with `/x/` and is refused.
    if (target == source_path || target.starts_with(source_path + "/")) {
      co_return tl::unexpected(StoreError::invalid_input("cp: cannot copy a directory into itself"));
    }

    // Pairs of source and target directory. Popping from the back makes the walk depth first. Each
    // target directory is ensured before its children are listed, so empty directories are copied
    // too.
    std::vector<std::pair<std::string, std::string>> stack{{source_path, target}};
    while (!stack.empty()) {
      auto [from, to] = std::move(stack.back());
      stack.pop_back();
      auto made = co_await db.storage.ensure_directory_path(to);
      if (!made) co_return tl::unexpected(made.error());
      auto entries = co_await db.storage.list_directory(from);
      if (!entries) co_return tl::unexpected(entries.error());
      for (const auto& entry : *entries) {
        std::string child_from = join_child_path(from, entry.name);
        std::string child_to = join_child_path(to, entry.name);
        if (entry.kind == EntryKind::Dir) {
          stack.emplace_back(std::move(child_from), std::move(child_to));
          continue;
        }
        // A listing gives only names, so each document is resolved again by its full source path
        // to get the id for the read.
        auto id = co_await db.storage.resolve_path(std::move(child_from), EntryKind::File);
        if (!id) co_return tl::unexpected(id.error());
        auto copied = co_await copy_document(db, *id, std::move(child_to));
        // The first failure ends the walk. Entries already copied are not removed here.
        if (!copied) co_return tl::unexpected(copied.error());
      }
    }
    co_return tl::expected<void, StoreError>{};
  };
  // The body lambda captures `src` and `dst` by reference. It is called here, in this coroutine's
  // frame, so both stay alive while the framed task runs.
  co_return co_await detail::ops_framed(std::move(span), body());
}

}  // namespace quillstone::db::ops
