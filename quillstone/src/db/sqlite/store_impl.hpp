// Shared helpers of the SqliteStorage operation files: running a step function on a pooled
// connection (keeping the pool alive for the call) and small row readers. Internal.
#pragma once

#include "quillstone/src/db/sqlite/paths.hpp"
#include "quillstone/src/db/sqlite/pool_run.hpp"
#include "quillstone/src/db/sqlite/rows.hpp"
#include "quillstone/src/db/sqlite/sql_error.hpp"
#include "quillstone/src/db/sqlite/store.hpp"
#include "quillstone/src/db/sqlite/trace.hpp"

#include <fmt/format.h>

#include <memory>
#include <string>
#include <string_view>

namespace quillstone::db::sqlite {

using platform::log::display;

template <class F>
auto run_on(std::shared_ptr<ConnectionPool> pool, F fn)
    -> boost::asio::awaitable<std::invoke_result_t<F&, Connection&>> {
  co_return co_await pool_run(*pool, std::move(fn));
}

// Names as `sub` an entry and every entry below it, with its depth (0 for the entry itself);
// bind the entry's id first. The root's link to itself is not followed.
inline constexpr std::string_view kSubtreeCte = R"(
    WITH RECURSIVE sub AS (
        SELECT id, 0 AS depth FROM entries WHERE id = ?
        UNION ALL
        SELECT e.id, sub.depth + 1
        FROM entries e
        JOIN sub ON e.parent_id = sub.id
        WHERE e.id != e.parent_id
    )
    )";

// A query over the subtree table `sub` of kSubtreeCte.
inline std::string subtree_sql(std::string_view select) {
  std::string text(kSubtreeCte);
  text += select;
  return text;
}

inline StoreError sql(const SqlFailure& f) { return map_sql_error(f); }

// Runs a write that must change at least one row: a write that changes none gives
// `missing`; SQL failures map through `map_error`.
template <class MapError, class... Args>
Sync<void> change_rows(Connection& c, MapError map_error, const StoreError& missing, std::string_view sql_text,
                       const Args&... args) {
  auto n = c.execute(sql_text, args...);
  if (!n) return tl::unexpected(map_error(n.error()));
  if (*n == 0) return tl::unexpected(missing);
  return {};
}

// Reads "revision, size, modified_at" at column `first` of a RETURNING row.
inline Sync<FileWrite> read_file_write(const Statement& st, EntryId id, int first) {
  auto row = read_row<std::string, std::int64_t, Timestamp>(st, first);
  if (!row) return tl::unexpected(sql(row.error()));
  auto& [revision, size, modified_at] = *row;
  FileWrite w;
  w.id = id;
  w.revision = std::move(revision);
  w.size = size;
  w.modified_at = modified_at;
  return w;
}

// The byte length of a content as the signed 64-bit size column holds it.
inline Sync<std::int64_t> content_size(const std::string& content) {
  if (content.size() > static_cast<std::size_t>(INT64_MAX)) {
    return tl::unexpected(StoreError::invalid_input("file content size overflow"));
  }
  return static_cast<std::int64_t>(content.size());
}

}  // namespace quillstone::db::sqlite
