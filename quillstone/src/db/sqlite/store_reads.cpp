// SqliteStorage: document reads and directory listing. Nothing here writes.
#include "quillstone/src/db/sqlite/store_impl.hpp"

#include <vector>

namespace quillstone::db::sqlite {
namespace {

const std::string kSubtreeFileCountSql =
    subtree_sql("SELECT COUNT(*) FROM entries WHERE kind = 1 AND id IN (SELECT id FROM sub)");

Sync<DirectoryEntry> read_listing_row(const Statement& st) {
  DirectoryEntry e;
  auto id = st.get_int(0);
  if (!id) return tl::unexpected(sql(id.error()));
  auto kind = st.get_kind(1);
  if (!kind) return tl::unexpected(sql(kind.error()));
  auto name = st.get_text(2);
  if (!name) return tl::unexpected(sql(name.error()));
  auto description = st.get_opt_text(3);
  if (!description) return tl::unexpected(sql(description.error()));
  auto created = st.get_timestamp(4);
  if (!created) return tl::unexpected(sql(created.error()));
  auto modified = st.get_timestamp(5);
  if (!modified) return tl::unexpected(sql(modified.error()));
  auto accessed = st.get_timestamp(6);
  if (!accessed) return tl::unexpected(sql(accessed.error()));
  auto revision = st.get_opt_text(7);
  if (!revision) return tl::unexpected(sql(revision.error()));
  auto size = st.get_opt_int(8);
  if (!size) return tl::unexpected(sql(size.error()));
  e.id = *id;
  e.kind = *kind;
  e.name = std::move(*name);
  e.description = std::move(*description);
  e.created_at = *created;
  e.modified_at = *modified;
  e.accessed_at = *accessed;
  if (e.kind == EntryKind::File) {
    e.revision = std::move(*revision);
    e.size = *size;
  }
  return e;
}

}  // namespace

StoreTask<std::string> SqliteStorage::get_file_content(EntryId file_id) {
  OpSpan span("get_file_content", {{"file_id", file_id}});
  co_return span.done(co_await run_on(pool_, [&](Connection& c) -> Sync<std::string> {
    auto st = c.prepare("SELECT content FROM entries WHERE id = ? AND kind = 1");
    if (!st) return tl::unexpected(sql(st.error()));
    st->bind(1, file_id);
    auto has = st->step();
    if (!has) return tl::unexpected(sql(has.error()));
    if (!*has) return tl::unexpected(file_not_found(file_id));
    auto content = st->get_text(0);
    if (!content) return tl::unexpected(sql(content.error()));
    return std::move(*content);
  }));
}

StoreTask<FileMeta> SqliteStorage::get_file_meta(EntryId file_id) {
  OpSpan span("get_file_meta", {{"file_id", file_id}});
  co_return span.done(co_await run_on(pool_, [&](Connection& c) -> Sync<FileMeta> {
    FileMeta m;
    {
      auto st = c.prepare(
          "SELECT id, parent_id, name, created_at, modified_at, accessed_at, revision, size\n"
          "FROM entries WHERE id = ? AND kind = 1");
      if (!st) return tl::unexpected(sql(st.error()));
      st->bind(1, file_id);
      auto has = st->step();
      if (!has) return tl::unexpected(sql(has.error()));
      if (!*has) return tl::unexpected(file_not_found(file_id));
      auto id = st->get_int(0);
      if (!id) return tl::unexpected(sql(id.error()));
      auto parent = st->get_int(1);
      if (!parent) return tl::unexpected(sql(parent.error()));
      auto name = st->get_text(2);
      if (!name) return tl::unexpected(sql(name.error()));
      auto created = st->get_timestamp(3);
      if (!created) return tl::unexpected(sql(created.error()));
      auto modified = st->get_timestamp(4);
      if (!modified) return tl::unexpected(sql(modified.error()));
      auto accessed = st->get_timestamp(5);
      if (!accessed) return tl::unexpected(sql(accessed.error()));
      auto revision = st->get_opt_text(6);
      if (!revision) return tl::unexpected(sql(revision.error()));
      auto size = st->get_int(7);
      if (!size) return tl::unexpected(sql(size.error()));
      m = FileMeta{*id, *parent, std::move(*name), *created, *modified, *accessed, std::move(*revision), *size, {}};
    }
    auto path = entry_path(c, file_id);
    if (!path) return tl::unexpected(path.error());
    m.path = std::move(*path);
    return m;
  }));
}

StoreTask<std::vector<DirectoryEntry>> SqliteStorage::list_directory(std::string dir_path) {
  OpSpan span("list_directory", {{"dir_path", display(dir_path)}});
  co_return span.done(co_await run_on(pool_, [&](Connection& c) -> Sync<std::vector<DirectoryEntry>> {
    auto dir = sqlite::resolve_path(c, dir_path, EntryKind::Dir);
    if (!dir) return tl::unexpected(dir.error());
    std::vector<DirectoryEntry> rows;
    {
      auto st = c.prepare(
          "SELECT id, kind, name, description, created_at, modified_at, accessed_at, revision, size\n"
          "FROM entries WHERE parent_id = ? AND id != parent_id ORDER BY kind, name");
      if (!st) return tl::unexpected(sql(st.error()));
      st->bind(1, *dir);
      while (true) {
        auto has = st->step();
        if (!has) return tl::unexpected(sql(has.error()));
        if (!*has) break;
        auto row = read_listing_row(*st);
        if (!row) return tl::unexpected(row.error());
        rows.push_back(std::move(*row));
      }
    }
    for (auto& row : rows) {
      if (row.kind != EntryKind::Dir) continue;
      auto n = c.query_int(kSubtreeFileCountSql, row.id);
      if (!n) return tl::unexpected(sql(n.error()));
      if (*n < 0) return tl::unexpected(StoreError::invalid_input("file count overflow"));
      row.recursive_file_count = static_cast<std::uint64_t>(*n);
    }
    return rows;
  }));
}

}  // namespace quillstone::db::sqlite
