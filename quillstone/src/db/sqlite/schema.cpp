/*
 * Holds the SQL texts of the entries, acls and access_keys tables and their indexes, and the
 * start-up steps that init_schema runs in a fixed order on one connection. ensure_entries creates
 * or completes the entry tree and its root row. ensure_acl_schema creates both auth tables only
 * when acls is missing. migrate_access_keys then creates access_keys or replaces a layout that
 * lacks the name column. hash_stored_keys rewrites every key text not yet in digest form. Each
 * helper converts SQL failures with map_sql_error, and the counts of dropped and hashed keys go
 * into the returned InitReport.
 */
#include "quillstone/src/db/sqlite/schema.hpp"

#include "quillstone/src/db/revision.hpp"
#include "quillstone/src/db/sqlite/rows.hpp"
#include "quillstone/src/db/sqlite/sql_error.hpp"
#include "quillstone/src/db/sqlite/store.hpp"
#include "quillstone/src/db/timestamp.hpp"

#include <string>
#include <utility>
#include <vector>

namespace quillstone::db::sqlite::schema {

// Row 1 is the root and the only row allowed to be its own parent. Kind 0 rows, as the root is,
// carry neither content nor size; kind 1 rows must carry both. UNIQUE(parent_id, name) keeps names
// distinct within one parent. ON DELETE RESTRICT refuses to delete a row that still has children,
// which map_delete_directory_error turns into NotEmpty.
const std::string_view kCreateEntries =
    "CREATE TABLE entries (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,\n"
    "    parent_id INTEGER NOT NULL REFERENCES entries(id) ON DELETE RESTRICT,\n"
    "    kind INTEGER NOT NULL,\n"
    "    name TEXT NOT NULL,\n"
    "    description TEXT,\n"
    "    mime_type TEXT DEFAULT NULL,\n"
    "    content TEXT,\n"
    "    size INTEGER,\n"
    "    created_at INTEGER NOT NULL,\n"
    "    modified_at INTEGER NOT NULL,\n"
    "    accessed_at INTEGER NOT NULL,\n"
    "    revision TEXT,\n"
    "    UNIQUE(parent_id, name),\n"
    "    CHECK(parent_id != id OR id = 1),\n"
    "    CHECK((kind = 0 AND content IS NULL AND size IS NULL) OR (kind = 1 AND content IS NOT NULL AND size IS NOT NULL))\n"
    ")";

// The UNIQUE name is the conflict target of the upsert in sqlite_acl_upsert.
const std::string_view kCreateAcls =
    "CREATE TABLE acls (\n"
    "            id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,\n"
    "            name TEXT NOT NULL UNIQUE,\n"
    "            body_json TEXT NOT NULL\n"
    "        )";

// key holds the digest, so two identical key texts collide on UNIQUE. Deleting an acl deletes its
// keys through the cascade.
const std::string_view kCreateAccessKeys =
    "CREATE TABLE access_keys (\n"
    "            id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,\n"
    "            name TEXT NOT NULL UNIQUE,\n"
    "            key TEXT NOT NULL UNIQUE,\n"
    "            acl_id INTEGER NOT NULL REFERENCES acls(id) ON DELETE CASCADE\n"
    "        )";

// IF NOT EXISTS lets ensure_entries run these again on every start without failing when the index
// is already there.
const std::string_view kIndexEntriesParent = "CREATE INDEX IF NOT EXISTS idx_entries_parent ON entries(parent_id)";
const std::string_view kIndexEntriesKind = "CREATE INDEX IF NOT EXISTS idx_entries_kind ON entries(kind)";
const std::string_view kIndexAccessKeysAcl = "CREATE INDEX IF NOT EXISTS idx_access_keys_acl ON access_keys(acl_id)";

// The three placeholders receive one timestamp for created, modified and accessed times. The root
// has an empty name and is its own parent.
const std::string_view kInsertRoot =
    "INSERT INTO entries (id, parent_id, kind, name, description, content, size, created_at, modified_at, "
    "accessed_at, revision)\n"
    "         VALUES (1, 1, 0, '', NULL, NULL, NULL, ?, ?, ?, NULL)";

namespace {

using Result = tl::expected<void, StoreError>;

// Turns a failed statement into a StoreError so callers can return it directly.
Result exec(Connection& conn, std::string_view sql) {
  auto r = conn.execute(sql);
  if (!r) return tl::unexpected(map_sql_error(r.error()));
  return {};
}

// Returns the single integer of a one-value query such as COUNT(*).
tl::expected<std::int64_t, StoreError> count(Connection& conn, std::string_view sql) {
  auto r = conn.query_int(sql);
  if (!r) return tl::unexpected(map_sql_error(r.error()));
  return *r;
}

// A failed clock read is already a StoreError and is passed through unmapped.
Result insert_root(Connection& conn) {
  auto now = current_time_nanos();
  if (!now) return tl::unexpected(now.error());
  auto r = conn.execute(kInsertRoot, *now, *now, *now);
  if (!r) return tl::unexpected(map_sql_error(r.error()));
  return {};
}

// Gives each kind 1 row without a revision its own fresh value, because new_revision is called
// once per row. Rows that already have one are skipped, so a later start finds nothing to do.
Result backfill_revisions(Connection& conn) {
  auto ids = query_rows<std::int64_t>(conn, "SELECT id FROM entries WHERE kind = 1 AND revision IS NULL");
  if (!ids) return tl::unexpected(map_sql_error(ids.error()));
  for (auto id : *ids) {
    auto r = conn.execute("UPDATE entries SET revision = ? WHERE id = ? AND kind = 1", new_revision(), id);
    if (!r) return tl::unexpected(map_sql_error(r.error()));
  }
  return {};
}

Result ensure_revision_column(Connection& conn) {
  auto n = count(conn, "SELECT COUNT(*) FROM pragma_table_info('entries') WHERE name = 'revision'");
  if (!n) return tl::unexpected(n.error());
  if (*n == 0) {
    if (auto r = exec(conn, "ALTER TABLE entries ADD COLUMN revision TEXT"); !r) return r;
  }
  return backfill_revisions(conn);
}

// Creates the entries table, its indexes and the root row, or completes what an earlier,
// interrupted start left out; all in one transaction.
Result ensure_entries(Connection& conn) {
  // Every early return below leaves the transaction uncommitted.
  auto tx = Transaction::begin(conn);
  if (!tx) return tl::unexpected(map_sql_error(tx.error()));
  auto exists = table_exists(conn, "entries");
  if (!exists) return tl::unexpected(exists.error());
  if (!*exists) {
    if (auto r = exec(conn, kCreateEntries); !r) return r;
    if (auto r = exec(conn, kIndexEntriesParent); !r) return r;
    if (auto r = exec(conn, kIndexEntriesKind); !r) return r;
    if (auto r = insert_root(conn); !r) return r;
  } else {
    // The revision column is ensured before the indexes. The root row is checked separately,
    // because an existing table may lack it.
    if (auto r = ensure_revision_column(conn); !r) return r;
    if (auto r = exec(conn, kIndexEntriesParent); !r) return r;
    if (auto r = exec(conn, kIndexEntriesKind); !r) return r;
    auto root = count(conn, "SELECT COUNT(*) FROM entries WHERE id = 1");
    if (!root) return tl::unexpected(root.error());
    if (*root == 0) {
      if (auto r = insert_root(conn); !r) return r;
    }
  }
  if (auto r = tx->commit(); !r) return tl::unexpected(map_sql_error(r.error()));
  return {};
}

// When acls exists, access_keys is left alone here. migrate_access_keys handles a missing or older
// access_keys table.
Result ensure_acl_schema(Connection& conn) {
  auto exists = table_exists(conn, "acls");
  if (!exists) return tl::unexpected(exists.error());
  if (*exists) return {};
  if (auto r = exec(conn, kCreateAcls); !r) return r;
  if (auto r = exec(conn, kCreateAccessKeys); !r) return r;
  return exec(conn, kIndexAccessKeysAcl);
}

tl::expected<bool, StoreError> access_keys_has_name_column(Connection& conn) {
  auto exists = table_exists(conn, "access_keys");
  // Passes an error through as is, and returns false when the table is missing.
  if (!exists || !*exists) return exists;
  auto n = count(conn, "SELECT COUNT(*) FROM pragma_table_info('access_keys') WHERE name = 'name'");
  if (!n) return tl::unexpected(n.error());
  return *n > 0;
}

// Returns the number of rows dropped with an older table layout.
tl::expected<std::int64_t, StoreError> migrate_access_keys(Connection& conn) {
  auto acls = table_exists(conn, "acls");
  if (!acls) return tl::unexpected(acls.error());
  // With no acls table there is nothing for access_keys to reference, so nothing is done.
  if (!*acls) return 0;
  auto keys = table_exists(conn, "access_keys");
  if (!keys) return tl::unexpected(keys.error());
  if (!*keys) {
    if (auto r = exec(conn, kCreateAccessKeys); !r) return tl::unexpected(r.error());
    if (auto r = exec(conn, kIndexAccessKeysAcl); !r) return tl::unexpected(r.error());
    return 0;
  }
  // A name column means the current layout, which is kept with nothing dropped.
  auto has_name = access_keys_has_name_column(conn);
  if (!has_name) return tl::unexpected(has_name.error());
  if (*has_name) return 0;
  // The older layout has no key names and is replaced; its rows are not carried over.
  auto tx = Transaction::begin(conn);
  if (!tx) return tl::unexpected(map_sql_error(tx.error()));
  // The count is taken inside the transaction before the drop, so the reported number matches the
  // rows removed.
  auto dropped = count(conn, "SELECT COUNT(*) FROM access_keys");
  if (!dropped) return tl::unexpected(dropped.error());
  if (auto r = exec(conn, "DROP TABLE access_keys"); !r) return tl::unexpected(r.error());
  if (auto r = exec(conn, kCreateAccessKeys); !r) return tl::unexpected(r.error());
  if (auto r = exec(conn, kIndexAccessKeysAcl); !r) return tl::unexpected(r.error());
  if (auto r = tx->commit(); !r) return tl::unexpected(map_sql_error(r.error()));
  return *dropped;
}

// Only exactly 64 characters from 0-9 and a-f count as a digest. For example, 64 upper-case hex
// digits or a 63-character key are treated as plain text and hashed.
bool is_digest(std::string_view key) {
  if (key.size() != 64) return false;
  for (char c : key) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Replaces every stored key text that is not yet a digest by its SHA-256 hex digest.
tl::expected<std::int64_t, StoreError> hash_stored_keys(Connection& conn) {
  auto exists = table_exists(conn, "access_keys");
  if (!exists) return tl::unexpected(exists.error());
  if (!*exists) return 0;
  auto tx = Transaction::begin(conn);
  if (!tx) return tl::unexpected(map_sql_error(tx.error()));
  // All rows are read before any update. Stored digests pass is_digest, so a later start hashes
  // nothing again. A plain key that happens to look like a digest is left unchanged.
  auto stored = query_rows<std::int64_t, std::string>(conn, "SELECT id, key FROM access_keys");
  if (!stored) return tl::unexpected(map_sql_error(stored.error()));
  std::vector<std::pair<std::int64_t, std::string>> plain;
  for (auto& [id, key] : *stored) {
    if (!is_digest(key)) plain.emplace_back(id, std::move(key));
  }
  for (const auto& [id, key] : plain) {
    auto r = conn.execute("UPDATE access_keys SET key = ? WHERE id = ?", access_key_digest(key), id);
    if (!r) return tl::unexpected(map_sql_error(r.error()));
  }
  if (auto r = tx->commit(); !r) return tl::unexpected(map_sql_error(r.error()));
  return static_cast<std::int64_t>(plain.size());
}

}  // namespace

// Looks only at rows of type 'table' in sqlite_master, so an index or view with that name does not
// count.
tl::expected<bool, StoreError> table_exists(Connection& conn, std::string_view name) {
  auto n = conn.query_int("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?", name);
  if (!n) return tl::unexpected(map_sql_error(n.error()));
  return *n > 0;
}

// The order matters: the auth tables must exist before migration, and hashing runs on the current
// access_keys layout.
tl::expected<InitReport, StoreError> init_schema(Connection& conn) {
  InitReport report;
  if (auto r = ensure_entries(conn); !r) return tl::unexpected(r.error());
  if (auto r = ensure_acl_schema(conn); !r) return tl::unexpected(r.error());
  auto dropped = migrate_access_keys(conn);
  if (!dropped) return tl::unexpected(dropped.error());
  report.dropped_access_keys = *dropped;
  auto hashed = hash_stored_keys(conn);
  if (!hashed) return tl::unexpected(hashed.error());
  report.hashed_access_keys = *hashed;
  return report;
}

}  // namespace quillstone::db::sqlite::schema
