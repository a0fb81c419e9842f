// Path resolution and entry paths as synchronous steps on one connection: the building
// blocks that the store operations run on their pooled connection. Each statement runs in
// autocommit unless the caller holds a transaction. Internal to the store.
#pragma once

#include "quillstone/src/db/entry_kind.hpp"
#include "quillstone/src/db/sqlite/connection.hpp"
#include "quillstone/src/resource_path.hpp"
#include "quillstone/src/store_error.hpp"

#include <tl/expected.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace quillstone::db::sqlite {

template <class T>
using Sync = tl::expected<T, StoreError>;

// NotFound "file N": the error of every step that names a missing document by its id.
StoreError file_not_found(EntryId id);

// The JSON array of the names: ["docs","a"].
std::string encode_path_segments_json(const ResourcePath& path);

// "/" for id 1; NotFound "entry N" when the id names nothing.
Sync<std::string> entry_path(Connection& conn, EntryId id);
Sync<EntryId> resolve_path(Connection& conn, std::string_view path, std::optional<EntryKind> expected_kind);
Sync<std::string> parent_dir_path_for_file(Connection& conn, EntryId file_id);

// One row of the child look-up.
struct ChildRow {
  EntryId id = 0;
  EntryKind kind = EntryKind::Dir;
};
Sync<std::optional<ChildRow>> find_child(Connection& conn, EntryId parent_id, std::string_view name);

// Inserts a directory row; the failure is handed back unconverted so that callers can
// tell a unique clash (a concurrent creator) from other failures.
tl::expected<EntryId, SqlFailure> insert_directory_row(Connection& conn, EntryId parent_id, std::string_view name,
                                                       const std::optional<std::string>& description,
                                                       std::int64_t now);

// Inserts the directory `name` under `parent_id`, or, when a concurrent writer created an
// entry of that name first, uses its directory. `file_message` is the InvalidInput message
// prefix for a document that stands in the way ("...names an existing file (").
Sync<EntryId> create_or_reuse_directory(Connection& conn, EntryId parent_id, const std::string& name,
                                        const std::optional<std::string>& description,
                                        std::string_view file_message);

Sync<EntryId> ensure_directory_path(Connection& conn, std::string_view dir_path);

}  // namespace quillstone::db::sqlite
