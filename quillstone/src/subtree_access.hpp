// Access checks over whole subtrees, for the operations that change or copy every entry
// below a directory: a recursive delete, a directory rename or move, a recursive copy.
// Checking only the named paths would let a caller who may write a directory delete or
// move entries below it that a deny rule protects, or copy out entries it may not read;
// so every entry inside the subtree must pass the check at its old path and, for a move,
// a rename or a copy, at its new path. A refusal is Forbidden and comes before anything
// changes.
//
// Without a context (authentication off) or with an admin context nothing is listed and
// everything passes. A path that names no directory passes too: the operation itself then
// reports what is wrong with it.
//
// Thread-safety: pure functions and coroutines over the store; any number at once. The
// listing and the operation are separate store calls, so an entry added in between is not
// checked.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "quillstone/src/acl.hpp"
#if __has_include("quillstone/src/db/storage.hpp")
#include "quillstone/src/db/storage.hpp"
#else
#include "quillstone/src/db/sqlite/storage.hpp"
#endif
#include "quillstone/src/store_error.hpp"

namespace quillstone {

enum class SubtreeAccess { Read, Write };

// The paths of every entry strictly below `dir_path` relative to it ("a", "a/b"), each
// directory before its children.
db::StoreTask<std::vector<std::string>> list_subtree_suffixes(db::Storage& storage, std::string dir_path);

// `root` joined with each suffix must pass the check ("" stands for the root itself).
tl::expected<void, StoreError> check_subtree_suffixes(const AclContext& context, std::string_view root,
                                                      const std::vector<std::string>& suffixes, SubtreeAccess access);

// Write on every entry below `dir_path` and, when given, on the same entries below
// `new_dir_path` (rename and move).
db::StoreTask<void> check_subtree_write(const std::optional<AclContext>& context, db::Storage& storage,
                                        std::string dir_path, std::optional<std::string> new_dir_path);

// A recursive copy of `src` to `dst` (shell rules: into `dst` under the source's name when
// `dst` is an existing directory, else to `dst` itself): read on every entry below the
// source, write on the copy's root and on every entry it will have.
db::StoreTask<void> check_subtree_copy(const std::optional<AclContext>& context, db::Storage& storage,
                                       std::string src, std::string dst);

}  // namespace quillstone
