// Creating a new database, connecting again, and each migration path from an older file
// (built with raw SQL before the store connects).
#include "quillstone/src/db/sqlite/schema.hpp"
#include "quillstone/src/db/sqlite/tests/store_fixture.hpp"
#include "platform/log/logger.hpp"
#include "quillstone/src/db/revision.hpp"

#include <gtest/gtest.h>

#include <set>

namespace quillstone::db::sqlite::testing {
namespace {

using Rows = std::vector<std::vector<std::optional<std::string>>>;

tl::expected<SqliteStorage, StoreError> connect(const std::filesystem::path& file) {
  return run_sync(sqlite_storage_connect("sqlite://" + file.string()));
}

Rows schema_rows(RawDb& db) {
  // Objects named sqlite_ belong to SQLite itself and are left out; ordering by type and name
  // makes two listings comparable.
  return db.rows("SELECT type, name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name");
}

TEST_F(StoreTest, NewDatabaseHoldsTheSchemaTextsByteForByte) {
  auto db = raw();
  // sqlite_master keeps each CREATE text as it was run, so these compare equal only if the store
  // runs the schema constants unchanged.
  EXPECT_EQ(db.value("SELECT sql FROM sqlite_master WHERE name = 'entries'").value_or(""), schema::kCreateEntries);
  EXPECT_EQ(db.value("SELECT sql FROM sqlite_master WHERE name = 'acls'").value_or(""), schema::kCreateAcls);
  EXPECT_EQ(db.value("SELECT sql FROM sqlite_master WHERE name = 'access_keys'").value_or(""),
            schema::kCreateAccessKeys);
  // These lengths pin the constants, so any edit to a schema text must also change these counts.
  EXPECT_EQ(schema::kCreateEntries.size(), 596u);
  EXPECT_EQ(schema::kCreateAcls.size(), 163u);
  EXPECT_EQ(schema::kCreateAccessKeys.size(), 246u);
  EXPECT_EQ(schema::kInsertRoot.size(), 186u);
  EXPECT_EQ(db.value("SELECT sql FROM sqlite_master WHERE name = 'idx_entries_parent'").value_or(""),
            "CREATE INDEX idx_entries_parent ON entries(parent_id)");
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                       "('idx_entries_parent', 'idx_entries_kind', 'idx_access_keys_acl')"),
            3);

  // The last column is 1 when all three of the root's timestamps are equal.
  auto root = db.rows("SELECT id, parent_id, kind, name, description, content, size, mime_type, revision, "
                      "created_at = modified_at AND modified_at = accessed_at FROM entries");
  ASSERT_EQ(root.size(), 1u);
  // The root is id 1 and its own parent, kind 0 (a directory), with an empty name and every
  // optional column NULL.
  const std::vector<std::optional<std::string>> expected = {"1", "1", "0", "", std::nullopt, std::nullopt,
                                                            std::nullopt, std::nullopt, std::nullopt, "1"};
  EXPECT_EQ(root[0], expected);
  // The first entry created after the root gets id 2.
  EXPECT_EQ(mkdir("/first"), 2);
}

TEST_F(StoreTest, ConnectingAgainChangesNothing) {
  mkfile("/a.md", "x");
  auto db = raw();
  const Rows before_schema = schema_rows(db);
  const Rows before_rows = db.rows("SELECT * FROM entries ORDER BY id");
  // A second connect on a file that is already current must leave both the schema and the rows
  // unchanged.
  auto again = connect(db_file_);
  ASSERT_TRUE(again.has_value()) << again.error().to_string();
  EXPECT_EQ(schema_rows(db), before_schema);
  EXPECT_EQ(db.rows("SELECT * FROM entries ORDER BY id"), before_rows);
}

TEST_F(StoreTest, DatabaseRejectsRowsThatBreakTheSchema) {
  auto db = raw();
  // Each case breaks one rule and must fail with "constraint failed": kind 2, content on a
  // directory, a document without a size, a duplicate name under one parent, and a row other than
  // the root naming itself as its parent.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"kind 2", "INSERT INTO entries (parent_id, kind, name, created_at, modified_at, accessed_at) "
                 "VALUES (1, 2, 'k', 0, 0, 0)"},
      {"directory with content", "INSERT INTO entries (parent_id, kind, name, content, created_at, modified_at, "
                                 "accessed_at) VALUES (1, 0, 'd', 'x', 0, 0, 0)"},
      {"document without size", "INSERT INTO entries (parent_id, kind, name, content, created_at, modified_at, "
                                "accessed_at) VALUES (1, 1, 'f', 'x', 0, 0, 0)"},
      {"same name twice", "INSERT INTO entries (parent_id, kind, name, created_at, modified_at, accessed_at) "
                          "VALUES (1, 0, 'dup', 0, 0, 0), (1, 0, 'dup', 0, 0, 0)"},
      {"own parent", "INSERT INTO entries (id, parent_id, kind, name, created_at, modified_at, accessed_at) "
                     "VALUES (50, 50, 0, 'self', 0, 0, 0)"},
  };
  for (const auto& [name, sql] : cases) {
    const std::string err = db.exec(sql);
    EXPECT_NE(err.find("constraint failed"), std::string::npos) << name << ": " << err;
  }
  // Only the root is left, so the duplicate-name insert failed as a whole instead of keeping its
  // first row.
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM entries"), 1);
}

class MigrationTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir_.path() / "old.sqlite"; }
  TempDir dir_;
};

// The older layout has no revision column. It holds the root, directory d as id 2 with documents a
// and b, and document c at the top with empty content.
constexpr const char* kOldEntries =
    "CREATE TABLE entries (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, parent_id INTEGER NOT NULL "
    "REFERENCES entries(id) ON DELETE RESTRICT, kind INTEGER NOT NULL, name TEXT NOT NULL, description TEXT, "
    "mime_type TEXT DEFAULT NULL, content TEXT, size INTEGER, created_at INTEGER NOT NULL, modified_at INTEGER "
    "NOT NULL, accessed_at INTEGER NOT NULL, UNIQUE(parent_id, name));"
    "INSERT INTO entries (id, parent_id, kind, name, created_at, modified_at, accessed_at) VALUES (1, 1, 0, '', 5, "
    "5, 5);"
    "INSERT INTO entries (parent_id, kind, name, created_at, modified_at, accessed_at) VALUES (1, 0, 'd', 5, 5, 5);"
    "INSERT INTO entries (parent_id, kind, name, content, size, created_at, modified_at, accessed_at) VALUES "
    "(2, 1, 'a', 'x', 1, 5, 5, 5), (2, 1, 'b', 'y', 1, 5, 5, 5), (1, 1, 'c', '', 0, 5, 5, 5);";

TEST_F(MigrationTest, EntriesWithoutRevisionGainTheColumnAndDistinctRevisions) {
  {
    RawDb db(file());
    ASSERT_EQ(db.exec(kOldEntries), "");
  }
  // Connecting migrates this file in place.
  auto store = connect(file());
  ASSERT_TRUE(store.has_value()) << store.error().to_string();
  RawDb db(file());
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM pragma_table_info('entries') WHERE name = 'revision'"), 1);
  // All three documents get a revision, and the revisions differ even for a and b, which share
  // size and times. Directories keep NULL.
  auto docs = db.rows("SELECT revision FROM entries WHERE kind = 1");
  ASSERT_EQ(docs.size(), 3u);
  std::set<std::string> revisions;
  for (const auto& row : docs) {
    ASSERT_TRUE(row[0].has_value());
    EXPECT_TRUE(looks_like_revision(*row[0])) << *row[0];
    revisions.insert(*row[0]);
  }
  EXPECT_EQ(revisions.size(), 3u);
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM entries WHERE kind = 0 AND revision IS NOT NULL"), 0);
  // The older tables were missing too: the ACL tables exist now.
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('acls', 'access_keys', "
                       "'idx_access_keys_acl')"),
            3);
  // The store works on the migrated file.
  auto listed = run_sync(store->list_directory("/d"));
  ASSERT_TRUE(listed.has_value());
  // /d lists a and b.
  EXPECT_EQ(listed->size(), 2u);
}

TEST_F(MigrationTest, DocumentWithoutRevisionInCurrentSchemaIsBackfilled) {
  {
    // A current database is created first, then changed by storing a document whose revision is
    // NULL.
    ASSERT_TRUE(connect(file()).has_value());
    RawDb db(file());
    ASSERT_EQ(db.exec("INSERT INTO entries (parent_id, kind, name, content, size, created_at, modified_at, "
                      "accessed_at, revision) VALUES (1, 1, 'n', 'x', 1, 1, 1, 1, NULL)"),
              "");
  }
  ASSERT_TRUE(connect(file()).has_value());
  RawDb db(file());
  auto rev = db.value("SELECT revision FROM entries WHERE name = 'n'");
  ASSERT_TRUE(rev.has_value());
  EXPECT_TRUE(looks_like_revision(*rev));
  // The backfill touches documents only; the root keeps a NULL revision.
  EXPECT_EQ(db.value("SELECT revision FROM entries WHERE id = 1"), std::nullopt);
}

TEST_F(MigrationTest, InterruptedFirstStartIsCompleted) {
  {
    // A file in which only the entries table was created: no indexes, no root row.
    RawDb db(file());
    ASSERT_EQ(db.exec(std::string(schema::kCreateEntries)), "");
  }
  // Connecting adds the missing root row and indexes, after which the store can create
  // directories.
  auto store = connect(file());
  ASSERT_TRUE(store.has_value()) << store.error().to_string();
  RawDb db(file());
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM entries WHERE id = 1 AND parent_id = 1 AND kind = 0 AND name = ''"),
            1);
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('idx_entries_parent', "
                       "'idx_entries_kind')"),
            2);
  auto made = run_sync(store->create_directory("/x", std::nullopt, false));
  ASSERT_TRUE(made.has_value()) << made.error().to_string();
}

TEST_F(MigrationTest, AclsWithoutAccessKeysGetTheKeyTable) {
  {
    RawDb db(file());
    // Only acls exists here; connecting adds access_keys with the current text and its index.
    ASSERT_EQ(db.exec(std::string(schema::kCreateAcls)), "");
  }
  ASSERT_TRUE(connect(file()).has_value());
  RawDb db(file());
  EXPECT_EQ(db.value("SELECT sql FROM sqlite_master WHERE name = 'access_keys'").value_or(""),
            schema::kCreateAccessKeys);
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_access_keys_acl'"), 1);
}

TEST_F(MigrationTest, AccessKeysWithoutNameAreReplacedAndTheDropIsLogged) {
  {
    RawDb db(file());
    // This older access_keys table has no name column and holds two keys for one ACL.
    ASSERT_EQ(db.exec(std::string(schema::kCreateAcls) +
                      ";INSERT INTO acls (name, body_json) VALUES ('ops', '{}');"
                      "CREATE TABLE access_keys (id INTEGER PRIMARY KEY, key TEXT NOT NULL UNIQUE, acl_id INTEGER "
                      "NOT NULL REFERENCES acls(id) ON DELETE CASCADE);"
                      "INSERT INTO access_keys (key, acl_id) VALUES ('k1', 1), ('k2', 1);"),
              "");
  }
  platform::log::ScopedCapture capture("warn");
  // The old table is replaced, its two rows are dropped and counted in a warning, and the acls row
  // survives.
  ASSERT_TRUE(connect(file()).has_value());
  RawDb db(file());
  EXPECT_EQ(db.value("SELECT sql FROM sqlite_master WHERE name = 'access_keys'").value_or(""),
            schema::kCreateAccessKeys);
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM access_keys"), 0);
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM acls"), 1);
  const std::string log = capture.text();
  EXPECT_NE(log.find("WARN"), std::string::npos) << log;
  EXPECT_NE(log.find("dropped_keys=2"), std::string::npos) << log;
}

TEST_F(MigrationTest, AccessKeysWithNameKeepTheirRowsAsDigests) {
  {
    RawDb db(file());
    // The second key is already stored as a digest, while the first is stored as plain text.
    ASSERT_EQ(db.exec(std::string(schema::kCreateAcls) + ";" + std::string(schema::kCreateAccessKeys) +
                      ";INSERT INTO acls (name, body_json) VALUES ('ops', '{}');"
                      "INSERT INTO access_keys (name, key, acl_id) VALUES ('plain', 'secret-key', 1), "
                      "('hashed', '" +
                      access_key_digest("other") + "', 1);"),
              "");
  }
  auto store = connect(file());
  ASSERT_TRUE(store.has_value()) << store.error().to_string();
  RawDb db(file());
  // The plain key is rewritten to its digest, the existing digest is kept as it is instead of
  // being hashed again, and no plain text remains.
  EXPECT_EQ(db.value("SELECT key FROM access_keys WHERE name = 'plain'"), access_key_digest("secret-key"));
  EXPECT_EQ(db.value("SELECT key FROM access_keys WHERE name = 'hashed'"), access_key_digest("other"));
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM access_keys WHERE key = 'secret-key'"), 0);
  // Both keys still authenticate with their texts.
  for (const char* key : {"secret-key", "other"}) {
    // Lookups take the plain key text and still find the ACL named ops.
    auto found = run_sync(store->sqlite_auth_lookup_key(key));
    ASSERT_TRUE(found.has_value()) << key;
    ASSERT_TRUE(found->has_value()) << key;
    EXPECT_EQ((*found)->name, "ops");
  }
}

TEST_F(MigrationTest, AccessKeysWithoutAclsFailOnceThenStart) {
  {
    RawDb db(file());
    // An access_keys table exists but there is no acls table.
    ASSERT_EQ(db.exec("CREATE TABLE access_keys (id INTEGER PRIMARY KEY, key TEXT NOT NULL)"), "");
  }
  // The first connect fails as a Sql error whose message says a table already exists.
  auto first = connect(file());
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().kind, StoreErrorKind::Sql);
  EXPECT_NE(first.error().message.find("already exists"), std::string::npos) << first.error().message;

  // The next connect starts and leaves access_keys with the current schema text.
  auto second = connect(file());
  ASSERT_TRUE(second.has_value()) << second.error().to_string();
  RawDb db(file());
  EXPECT_EQ(db.value("SELECT sql FROM sqlite_master WHERE name = 'access_keys'").value_or(""),
            schema::kCreateAccessKeys);
}

TEST(ConnectTest, BadUrlsAndUnopenableFiles) {
  // A URL scheme other than sqlite gives InvalidInput.
  auto bad = run_sync(sqlite_storage_connect("postgres://x"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, StoreErrorKind::InvalidInput);

  // A path under a missing directory gives a Sql error saying the file cannot be opened.
  auto missing_dir = run_sync(sqlite_storage_connect("sqlite:///nonexistent-dir-for-tests/x/db.sqlite"));
  ASSERT_FALSE(missing_dir.has_value());
  EXPECT_EQ(missing_dir.error().kind, StoreErrorKind::Sql);
  EXPECT_NE(missing_dir.error().message.find("unable to open"), std::string::npos) << missing_dir.error().message;
}

}  // namespace
}  // namespace quillstone::db::sqlite::testing
