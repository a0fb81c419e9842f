/*
 * Checks access rights for every entry under a directory before a subtree-wide write, move or
 * copy. list_subtree_suffixes walks the directory through Storage and collects each entry's path
 * relative to the subtree root. check_subtree_suffixes then applies check_read or check_write to
 * those suffixes joined to a chosen root, so one listing can be checked under both the old and the
 * new location. Without a context, or for an admin context, nothing is listed.
 */
#include "quillstone/src/subtree_access.hpp"

#include "quillstone/src/resource_path.hpp"

namespace quillstone {
namespace {

std::string join_suffix(std::string_view root, std::string_view suffix) {
  // The empty suffix names the subtree root itself.
  if (suffix.empty()) return std::string(root);
  return join_child_path(root, suffix);
}

// An absent context or an admin one skips the listing and every per-entry check.
bool needs_listing(const std::optional<AclContext>& context) { return context && !context->admin; }

// Whether `path` names a directory: false for NotFound (missing or a document).
db::StoreTask<bool> is_directory(db::Storage& storage, std::string path) {
  // Resolving with the Dir kind makes a document at this path report NotFound, so it counts as not
  // a directory.
  auto id = co_await storage.resolve_path(std::move(path), db::EntryKind::Dir);
  if (id) co_return true;
  // Only NotFound maps to false; any other storage error is passed on.
  if (id.error().kind == StoreErrorKind::NotFound) co_return false;
  co_return tl::unexpected(std::move(id.error()));
}

}  // namespace

db::StoreTask<std::vector<std::string>> list_subtree_suffixes(db::Storage& storage, std::string dir_path) {
  std::vector<std::string> suffixes;
  // Directories still to list, as suffixes ("" is the subtree's root).
  std::vector<std::string> pending{""};
  // Works as a stack, so the walk is depth-first and the order of suffixes is not sorted; the
  // first listing error ends it.
  while (!pending.empty()) {
    std::string suffix = std::move(pending.back());
    pending.pop_back();
    auto rows = co_await storage.list_directory(join_suffix(dir_path, suffix));
    if (!rows) co_return tl::unexpected(std::move(rows.error()));
    for (const auto& row : *rows) {
      // Suffixes are relative: under "/d", a directory "a" holding file "b" gives "a" and then
      // "a/b".
      std::string child = suffix.empty() ? row.name : suffix + "/" + row.name;
      // Directories are queued for listing and are still recorded as suffixes themselves.
      if (row.kind == db::EntryKind::Dir) pending.push_back(child);
      suffixes.push_back(std::move(child));
    }
  }
  co_return suffixes;
}

tl::expected<void, StoreError> check_subtree_suffixes(const AclContext& context, std::string_view root,
                                                      const std::vector<std::string>& suffixes,
                                                      SubtreeAccess access) {
  // The subtree root (the empty suffix) is not in the list, so it is not checked here; an empty
  // list succeeds.
  for (const auto& suffix : suffixes) {
    const std::string path = join_suffix(root, suffix);
    auto checked = access == SubtreeAccess::Read ? check_read(context, path) : check_write(context, path);
    // The first refusal is returned and later entries are not checked.
    if (!checked) return checked;
  }
  return {};
}

db::StoreTask<void> check_subtree_write(const std::optional<AclContext>& context, db::Storage& storage,
                                        std::string dir_path, std::optional<std::string> new_dir_path) {
  if (!needs_listing(context)) co_return tl::expected<void, StoreError>{};
  auto dir = co_await is_directory(storage, dir_path);
  if (!dir) co_return tl::unexpected(std::move(dir.error()));
  // A missing path or a document has no subtree, so nothing more is checked here.
  if (!*dir) co_return tl::expected<void, StoreError>{};
  auto suffixes = co_await list_subtree_suffixes(storage, dir_path);
  if (!suffixes) co_return tl::unexpected(std::move(suffixes.error()));
  // Write access is checked under the current location first, then under the new one when one is
  // given.
  if (auto old_side = check_subtree_suffixes(*context, dir_path, *suffixes, SubtreeAccess::Write); !old_side) {
    co_return old_side;
  }
  // For a move of "/a" to "/b", suffix "x" is checked as "/a/x" and then as "/b/x".
  if (new_dir_path) co_return check_subtree_suffixes(*context, *new_dir_path, *suffixes, SubtreeAccess::Write);
  co_return tl::expected<void, StoreError>{};
}

db::StoreTask<void> check_subtree_copy(const std::optional<AclContext>& context, db::Storage& storage,
                                       std::string src, std::string dst) {
  if (!needs_listing(context)) co_return tl::expected<void, StoreError>{};
  // Paths that do not parse are left to the copy, which reports them.
  auto src_path = normalize_lenient_path(src);
  auto dst_path = normalize_lenient_path(dst);
  // Copying the root is not checked here.
  if (!src_path || !dst_path || *src_path == "/") co_return tl::expected<void, StoreError>{};
  auto src_dir = co_await is_directory(storage, *src_path);
  if (!src_dir) co_return tl::unexpected(std::move(src_dir.error()));
  if (!*src_dir) co_return tl::expected<void, StoreError>{};
  auto dst_dir = co_await is_directory(storage, *dst_path);
  if (!dst_dir) co_return tl::unexpected(std::move(dst_dir.error()));
  std::string target = *dst_path;
  // Copying into an existing directory places the source under it: source "/a/d" to existing "/b"
  // gives target "/b/d".
  if (*dst_dir) {
    auto split = split_parent_and_name(*src_path);
    // A failed split skips the checks rather than reporting an error.
    if (!split) co_return tl::expected<void, StoreError>{};
    target = join_child_path(*dst_path, split->name);
  }
  auto suffixes = co_await list_subtree_suffixes(storage, *src_path);
  if (!suffixes) co_return tl::unexpected(std::move(suffixes.error()));
  // Reading every source entry is checked before any write on the target.
  if (auto read_side = check_subtree_suffixes(*context, *src_path, *suffixes, SubtreeAccess::Read); !read_side) {
    co_return read_side;
  }
  // The target root needs write access too, because the suffix list does not include it.
  if (auto root = check_write(*context, target); !root) co_return root;
  co_return check_subtree_suffixes(*context, target, *suffixes, SubtreeAccess::Write);
}

}  // namespace quillstone
