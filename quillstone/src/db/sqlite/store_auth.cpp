// SqliteStorage: the ACL and access-key tables. Access keys are kept as SHA-256 hex
// digests; a key text is hashed before it is stored or looked up and is never logged.
#include "quillstone/src/acl_body.hpp"
#include "quillstone/src/db/sqlite/store_impl.hpp"

#include <vector>

namespace quillstone::db::sqlite {
namespace {

// The NotFound text names the acl, e.g. acl `ops`.
StoreError acl_not_found(const std::string& name) { return StoreError::not_found(fmt::format("acl `{}`", name)); }

// The ACL of the first row of a "name, body_json" query, nullopt when it has none.
template <class... Args>
Sync<std::optional<AclRow>> query_acl(Connection& c, std::string_view sql_text, const Args&... args) {
  auto row = query_row<std::string, std::string>(c, sql_text, args...);
  if (!row) return tl::unexpected(sql(row.error()));
  if (!*row) return std::optional<AclRow>{};
  auto& [name, body] = **row;
  return std::optional<AclRow>{AclRow{std::move(name), std::move(body)}};
}

}  // namespace

StoreTask<std::vector<AclRow>> SqliteStorage::sqlite_acl_list() {
  OpSpan span("sqlite_acl_list");
  // The lambda captures by reference. This holds because run_on is awaited before the coroutine
  // frame ends.
  co_return span.done(co_await run_on(pool_, [&](Connection& c) -> Sync<std::vector<AclRow>> {
    auto listed = query_rows<std::string, std::string>(c, "SELECT name, body_json FROM acls ORDER BY name ASC");
    if (!listed) return tl::unexpected(sql(listed.error()));
    std::vector<AclRow> rows;
    rows.reserve(listed->size());
    for (auto& [name, body] : *listed) rows.push_back(AclRow{std::move(name), std::move(body)});
    return rows;
  }));
}

StoreTask<std::string> SqliteStorage::sqlite_acl_get(std::string name) {
  OpSpan span("sqlite_acl_get", {{"name", display(name)}});
  co_return span.done(co_await run_on(pool_, [&](Connection& c) -> Sync<std::string> {
    // A missing name gives NotFound, unlike sqlite_auth_lookup_acl_named, which returns nullopt.
    auto body = query_row<std::string>(c, "SELECT body_json FROM acls WHERE name = ?", name);
    if (!body) return tl::unexpected(sql(body.error()));
    if (!*body) return tl::unexpected(acl_not_found(name));
    return std::move(**body);
  }));
}

StoreTask<void> SqliteStorage::sqlite_acl_upsert(std::string name, std::string body_json) {
  OpSpan span("sqlite_acl_upsert", {{"name", display(name)}});
  // The name and body are checked before any connection is taken, so invalid input never reaches
  // the database.
  if (auto r = validate_entry_name(name); !r) co_return span.done(r);
  if (auto r = parse_acl_body(body_json); !r) co_return span.done<void>(tl::unexpected(r.error()));
  co_return span.done(co_await run_on(pool_, [&](Connection& c) -> Sync<void> {
    // DO UPDATE changes the existing row in place and keeps its id, so access keys that reference
    // it stay attached.
    auto n = c.execute(
        "INSERT INTO acls (name, body_json) VALUES (?, ?)\n"
        "ON CONFLICT(name) DO UPDATE SET body_json = excluded.body_json",
        name, body_json);
    if (!n) return tl::unexpected(map_write_error(n.error()));
    return {};
  }));
}

StoreTask<void> SqliteStorage::sqlite_acl_delete(std::string name) {
  OpSpan span("sqlite_acl_delete", {{"name", display(name)}});
  co_return span.done(co_await run_on(pool_, [&](Connection& c) -> Sync<void> {
    // Deleting an acl also deletes its access keys through ON DELETE CASCADE.
    return change_rows(c, map_sql_error, acl_not_found(name), "DELETE FROM acls WHERE name = ?", name);
  }));
}

StoreTask<std::optional<AclRow>> SqliteStorage::sqlite_auth_lookup_acl_named(std::string name) {
  OpSpan span("sqlite_auth_lookup_acl_named");
  co_return span.done(co_await run_on(pool_, [&](Connection& c) -> Sync<std::optional<AclRow>> {
    return query_acl(c, "SELECT name, body_json FROM acls WHERE name = ?", name);
  }));
}

StoreTask<std::vector<AccessKeyRow>> SqliteStorage::sqlite_psk_list() {
  OpSpan span("sqlite_psk_list");
  co_return span.done(co_await run_on(pool_, [&](Connection& c) -> Sync<std::vector<AccessKeyRow>> {
    // The inner join lists each key under its acl's name. The key column is the stored digest, not
    // the key text.
    auto listed = query_rows<std::string, std::string, std::string>(
        c,
        "SELECT k.name, a.name, k.key FROM access_keys k JOIN acls a ON k.acl_id = a.id "
        "ORDER BY a.name ASC, k.name ASC, k.key ASC");
    if (!listed) return tl::unexpected(sql(listed.error()));
    std::vector<AccessKeyRow> rows;
    rows.reserve(listed->size());
    for (auto& [name, acl, key] : *listed) rows.push_back(AccessKeyRow{std::move(name), std::move(acl), std::move(key)});
    return rows;
  }));
}

StoreTask<void> SqliteStorage::sqlite_psk_insert(std::string psk_name, std::string acl_name, std::string key) {
  OpSpan span("sqlite_psk_insert", {{"psk_name", display(psk_name)}, {"acl_name", display(acl_name)}});
  if (auto r = validate_entry_name(psk_name); !r) co_return span.done(r);
  // The digest is computed before the connection work, so only the digest is bound into the
  // statement.
  const std::string digest = access_key_digest(key);
  co_return span.done(co_await run_on(pool_, [&](Connection& c) -> Sync<void> {
    // Resolving the acl name first gives NotFound for an unknown acl instead of a constraint
    // failure.
    auto acl_id = query_row<std::int64_t>(c, "SELECT id FROM acls WHERE name = ?", acl_name);
    if (!acl_id) return tl::unexpected(sql(acl_id.error()));
    if (!*acl_id) return tl::unexpected(acl_not_found(acl_name));
    auto n = c.execute("INSERT INTO access_keys (name, key, acl_id) VALUES (?, ?, ?)", psk_name, digest, **acl_id);
    // A repeated key name or key digest becomes Duplicate with the text "name already exists in
    // directory".
    if (!n) return tl::unexpected(map_write_error(n.error()));
    return {};
  }));
}

StoreTask<void> SqliteStorage::sqlite_psk_delete(std::string psk_name) {
  OpSpan span("sqlite_psk_delete", {{"psk_name", display(psk_name)}});
  co_return span.done(co_await run_on(pool_, [&](Connection& c) -> Sync<void> {
    return change_rows(c, map_sql_error, StoreError::not_found(fmt::format("psk `{}`", psk_name)),
                       "DELETE FROM access_keys WHERE name = ?", psk_name);
  }));
}

StoreTask<std::optional<AclRow>> SqliteStorage::sqlite_auth_lookup_key(std::string key) {
  OpSpan span("sqlite_auth_lookup_key");
  // The key text is hashed the same way as on insert, and only the digest is compared. No match
  // gives nullopt.
  const std::string digest = access_key_digest(key);
  co_return span.done(co_await run_on(pool_, [&](Connection& c) -> Sync<std::optional<AclRow>> {
    return query_acl(c, "SELECT a.name, a.body_json FROM access_keys k JOIN acls a ON k.acl_id = a.id WHERE k.key = ?",
                     digest);
  }));
}

}  // namespace quillstone::db::sqlite
