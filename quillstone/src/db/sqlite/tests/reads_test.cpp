// Document reads, directory listing, descriptions, times and the search feeds.
#include "quillstone/src/db/sqlite/tests/store_fixture.hpp"
#include "platform/log/logger.hpp"

#include <algorithm>

namespace quillstone::db::sqlite::testing {
namespace {

// Checks the read side of SqliteStorage on a fixture store: directory listings, file content and
// metadata, descriptions, access and modification times, and the feeds for the search index and
// display rows. Each test builds a tree with the fixture helpers mkdir and mkfile, calls store
// methods through run, and compares the results with the raw entries table read through raw() and
// column(). Many tests take a snapshot of rows before and after a call, to show that reads and
// narrow updates leave the other columns alone. Errors are compared as whole StoreError values, so
// message texts such as "file <id>" are part of what is checked.
TEST_F(StoreTest, ListingOrderCountsAndColumns) {
  // An empty store lists nothing under the root, even though the root row is its own parent.
  EXPECT_TRUE(run(store().list_directory("/")).value().empty());
  mkdir("/d/zeta/deep/deeper");
  mkdir("/d/Alpha");
  mkdir("/d/only_dirs/x");
  mkfile("/d/zeta/one.md", "1");
  mkfile("/d/zeta/deep/two.md", "2");
  mkfile("/d/zeta/deep/deeper/three.md", "3");
  mkfile("/d/beta.md", "bb");
  mkfile("/d/Gamma.md", "");
  ASSERT_TRUE(run(store().set_entry_description("/d/Alpha", std::string("first"))).has_value());

  // Listings put directories before files and sort names by bytes within each group, so "Gamma.md"
  // comes before "beta.md" because uppercase letters sort before lowercase ones.
  auto listed = run(store().list_directory("/d"));
  ASSERT_TRUE(listed.has_value()) << listed.error().to_string();
  struct Row {
    std::string name;
    EntryKind kind;
    std::uint64_t count;
  };
  // recursive_file_count counts documents at every depth. zeta holds one.md, deep/two.md and
  // deep/deeper/three.md, giving 3. only_dirs holds only directories, giving 0, and files report
  // 0.
  const std::vector<Row> expected = {{"Alpha", EntryKind::Dir, 0},
                                     {"only_dirs", EntryKind::Dir, 0},
                                     {"zeta", EntryKind::Dir, 3},
                                     {"Gamma.md", EntryKind::File, 0},
                                     {"beta.md", EntryKind::File, 0}};
  ASSERT_EQ(listed->size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto& e = (*listed)[i];
    EXPECT_EQ(e.name, expected[i].name) << i;
    EXPECT_EQ(e.kind, expected[i].kind) << e.name;
    EXPECT_EQ(e.recursive_file_count, expected[i].count) << e.name;
    // Directories carry no revision and no size; files report the same values as their stored
    // columns.
    if (e.kind == EntryKind::Dir) {
      EXPECT_FALSE(e.revision.has_value()) << e.name;
      EXPECT_FALSE(e.size.has_value()) << e.name;
    } else {
      EXPECT_EQ(e.revision, column(e.id, "revision")) << e.name;
      EXPECT_EQ(e.size, std::stoll(column(e.id, "size"))) << e.name;
    }
  }
  EXPECT_EQ((*listed)[0].description, "first");
  // Listing a file path gives not_found, and a path without a leading slash is InvalidInput.
  EXPECT_EQ(run(store().list_directory("/d/beta.md")).error(), StoreError::not_found("/d/beta.md"));
  EXPECT_EQ(run(store().list_directory("d")).error().kind, StoreErrorKind::InvalidInput);
}

TEST_F(StoreTest, ContentAndMetadataReadsLeaveTheRowAlone) {
  const EntryId top = mkfile("/top.md", "hello");
  const EntryId empty = mkfile("/e.md", "");
  const EntryId dir = mkdir("/dir");
  // Every column of every row is captured, so any write caused by the reads below, such as a
  // changed accessed_at, would show up as a difference.
  const auto before = raw().rows("SELECT * FROM entries ORDER BY id");

  EXPECT_EQ(run(store().get_file_content(top)).value(), "hello");
  EXPECT_EQ(run(store().get_file_content(empty)).value(), "");
  auto meta = run(store().get_file_meta(top));
  ASSERT_TRUE(meta.has_value());
  EXPECT_EQ(meta->path, "/top.md");
  EXPECT_EQ(meta->parent_id, kRootId);
  EXPECT_EQ(meta->name, "top.md");
  // Size is the byte length of the content: "hello" gives 5.
  EXPECT_EQ(meta->size, 5);
  EXPECT_EQ(meta->revision, column(top, "revision"));
  EXPECT_EQ(meta->created_at.to_nanos().value(), std::stoll(column(top, "created_at")));
  // Directories, the root and unknown ids all fail the same way, with not_found naming "file
  // <id>".
  for (EntryId bad : {dir, kRootId, EntryId{999}}) {
    EXPECT_EQ(run(store().get_file_content(bad)).error(), StoreError::not_found("file " + std::to_string(bad)));
    EXPECT_EQ(run(store().get_file_meta(bad)).error(), StoreError::not_found("file " + std::to_string(bad)));
  }
  (void)run(store().list_directory("/"));
  EXPECT_EQ(raw().rows("SELECT * FROM entries ORDER BY id"), before);
}

TEST_F(StoreTest, DecodingFailuresAreSqlErrors) {
  mkdir("/d");
  // A second raw handle on the same file writes rows the store would not produce. exec returns an
  // empty string on success.
  RawDb db(db_file_);
  // ignore_check_constraints lets a row with kind 2 be stored under parent 2, which is /d, the
  // first entry created after the root.
  ASSERT_EQ(db.exec("PRAGMA ignore_check_constraints = ON; INSERT INTO entries (parent_id, kind, name, created_at, "
                    "modified_at, accessed_at) VALUES (2, 2, 'odd', 0, 0, 0)"),
            "");
  // Kinds are decoded on read, so the listing fails as a Sql error that names the bad
  // discriminant.
  auto listed = run(store().list_directory("/d"));
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error().kind, StoreErrorKind::Sql);
  EXPECT_NE(listed.error().message.find("unknown entry kind discriminant 2"), std::string::npos)
      << listed.error().message;

  // Storing the kind as text instead trips the type check rather than the discriminant check.
  ASSERT_EQ(db.exec("DELETE FROM entries WHERE name = 'odd'; PRAGMA ignore_check_constraints = ON; INSERT INTO "
                    "entries (parent_id, kind, name, created_at, modified_at, accessed_at) VALUES (2, 'x', 'odd', 0, "
                    "0, 0)"),
            "");
  auto mismatched = run(store().list_directory("/d"));
  ASSERT_FALSE(mismatched.has_value());
  EXPECT_EQ(mismatched.error().kind, StoreErrorKind::Sql);
  EXPECT_NE(mismatched.error().message.find("`quillstone::db::entry_kind::EntryKind` (as SQL type `INTEGER`)"),
            std::string::npos)
      << mismatched.error().message;

  const EntryId doc = mkfile("/neg.md", "x");
  // A negative created_at cannot become a Timestamp, so reading the metadata fails as a Sql error.
  ASSERT_EQ(db.exec("UPDATE entries SET created_at = -5 WHERE id = " + std::to_string(doc)), "");
  EXPECT_EQ(run(store().get_file_meta(doc)).error().kind, StoreErrorKind::Sql);
}

TEST_F(StoreTest, Descriptions) {
  const EntryId doc = mkfile("/a.md", "x");
  const EntryId dir = mkdir("/d");
  EXPECT_EQ(run(store().entry_description("/")).value(), std::nullopt);

  const std::string root_mod = column(kRootId, "modified_at");
  // Setting a directory's description returns no revision because directories have none. The
  // root's revision stays NULL and its modified_at does not go backwards.
  EXPECT_EQ(run(store().set_entry_description("/", std::string("the root"))).value(), std::nullopt);
  EXPECT_EQ(run(store().entry_description("/")).value(), "the root");
  EXPECT_EQ(column(kRootId, "revision"), "<null>");
  EXPECT_GE(std::stoll(column(kRootId, "modified_at")), std::stoll(root_mod));

  const std::string rev = column(doc, "revision");
  // Content, size and accessed_at are captured to show that the description change leaves them
  // alone.
  const auto keep = raw().rows("SELECT content, size, accessed_at FROM entries WHERE id = " + std::to_string(doc));
  // An empty string is a description, distinct from none: it is stored as "" and still gives the
  // document a new revision.
  auto new_rev = run(store().set_entry_description("/a.md", std::string("")));
  ASSERT_TRUE(new_rev.has_value());
  ASSERT_TRUE(new_rev->has_value());
  EXPECT_NE(**new_rev, rev);
  EXPECT_EQ(column(doc, "revision"), **new_rev);
  EXPECT_EQ(raw().rows("SELECT content, size, accessed_at FROM entries WHERE id = " + std::to_string(doc)), keep);
  EXPECT_EQ(run(store().entry_description("/a.md")).value(), std::string(""));
  // After the description change the old revision is stale, so a conditional update that uses it
  // fails as RevisionMismatch.
  EXPECT_EQ(run(store().update_file_if_revision_matches(doc, "y", rev)).error().kind,
            StoreErrorKind::RevisionMismatch);

  ASSERT_TRUE(run(store().set_entry_description("/d", std::string("x"))).has_value());
  // Passing nullopt clears the description back to none.
  ASSERT_TRUE(run(store().set_entry_description("/d", std::nullopt)).has_value());
  EXPECT_EQ(run(store().entry_description("/d")).value(), std::nullopt);
  EXPECT_EQ(column(dir, "revision"), "<null>");

  EXPECT_EQ(run(store().entry_description("/none")).error(), StoreError::not_found("/none"));
  EXPECT_EQ(run(store().set_entry_description("/none", std::string("x"))).error(), StoreError::not_found("/none"));
  EXPECT_EQ(run(store().set_entry_description("none", std::string("x"))).error().kind,
            StoreErrorKind::InvalidInput);
}

TEST_F(StoreTest, AccessAndModificationTimes) {
  const EntryId doc = mkfile("/a.md", "x");
  const EntryId dir = mkdir("/d");
  // Column positions in a snapshot: 0 content, 1 size, 2 created_at, 3 modified_at, 4 accessed_at,
  // 5 revision.
  const auto snapshot = [&](EntryId id) {
    return raw().rows("SELECT content, size, created_at, modified_at, accessed_at, revision FROM entries WHERE id = " +
                      std::to_string(id))[0];
  };
  auto before = snapshot(doc);
  ASSERT_TRUE(run(store().touch(doc)).has_value());
  auto after = snapshot(doc);
  // touch changes only accessed_at, which must not go backwards; the revision stays the same.
  for (int col : {0, 1, 2, 3, 5}) EXPECT_EQ(after[col], before[col]) << col;
  EXPECT_GE(std::stoll(*after[4]), std::stoll(*before[4]));

  // Each bump gives a new revision, even for two calls in a row, and neither call moves
  // accessed_at.
  auto b1 = run(store().bump_file_modified_at(doc));
  auto b2 = run(store().bump_file_modified_at(doc));
  ASSERT_TRUE(b1 && b2);
  EXPECT_NE(b1->revision, b2->revision);
  EXPECT_EQ(column(doc, "revision"), b2->revision);
  EXPECT_EQ(column(doc, "accessed_at"), *after[4]);

  const auto dir_before = snapshot(dir);
  // touch and bump accept documents only. A directory or an unknown id fails with not_found naming
  // "file <id>", and the directory row is not changed.
  for (EntryId bad : {dir, EntryId{999}}) {
    EXPECT_EQ(run(store().touch(bad)).error(), StoreError::not_found("file " + std::to_string(bad)));
    EXPECT_EQ(run(store().bump_file_modified_at(bad)).error(), StoreError::not_found("file " + std::to_string(bad)));
  }
  EXPECT_EQ(snapshot(dir), dir_before);

  // Capturing info-level output shows that a rejected call is logged together with its error.
  platform::log::ScopedCapture capture("info");
  EXPECT_EQ(run(store().set_entry_modified_at(kRootId, Timestamp{1, 0})).error(),
            StoreError::invalid_input("cannot set modified_at on root"));
  EXPECT_NE(capture.text().find("error=InvalidInput(\"cannot set modified_at on root\")"), std::string::npos)
      << capture.text();
  // This message says "entry" rather than "file" because set_entry_modified_at also accepts
  // directories.
  EXPECT_EQ(run(store().set_entry_modified_at(999, Timestamp{1, 0})).error(), StoreError::not_found("entry 999"));
  // The largest seconds value is refused as InvalidInput instead of being stored.
  EXPECT_EQ(run(store().set_entry_modified_at(doc, Timestamp{UINT64_MAX, 0})).error().kind,
            StoreErrorKind::InvalidInput);

  // Earlier than the creation time, exactly as given.
  const Timestamp early{1, 500'000'000};
  const std::string doc_rev = column(doc, "revision");
  auto set_doc = run(store().set_entry_modified_at(doc, early));
  ASSERT_TRUE(set_doc.has_value());
  // The time is stored in nanoseconds: 1 s plus 500,000,000 ns gives 1,500,000,000. It is accepted
  // even though it is earlier than the creation time.
  EXPECT_EQ(column(doc, "modified_at"), "1500000000");
  EXPECT_NE(column(doc, "revision"), doc_rev);
  // The returned revision is the one now stored in the row.
  EXPECT_EQ(set_doc->value_or(""), column(doc, "revision"));
  EXPECT_EQ(column(doc, "accessed_at"), *after[4]);

  // A directory gets its time stored the same way, but no revision is returned or set.
  EXPECT_EQ(run(store().set_entry_modified_at(dir, early)).value(), std::nullopt);
  EXPECT_EQ(column(dir, "modified_at"), "1500000000");
  EXPECT_EQ(column(dir, "revision"), "<null>");
}

TEST_F(StoreTest, SearchFeeds) {
  // An empty store feeds nothing to reindex, so the root is never fed.
  EXPECT_TRUE(run(store().files_for_search_reindex(std::nullopt)).value().empty());
  const EntryId top = mkfile("/top.md", "t");
  mkdir("/a/b");
  mkdir("/a/only/dirs");
  const EntryId ab = mkfile("/a/b/x.md", "x");
  const EntryId a = mkfile("/a/y.md", "y");
  ASSERT_TRUE(run(store().set_entry_description("/a/y.md", std::string("why"))).has_value());

  auto row = run(store().file_index_row(top));
  ASSERT_TRUE(row.has_value());
  // A FileIndexRow holds the parent directory path, the name, the description (empty when none is
  // set) and the content.
  EXPECT_EQ(*row, (FileIndexRow{"/", "top.md", "", "t"}));
  EXPECT_EQ(run(store().file_index_row(ab)).value(), (FileIndexRow{"/a/b", "x.md", "", "x"}));
  // The id of /a is resolved as a directory to show that file_index_row refuses directories.
  const EntryId dir = *run(store().resolve_path("/a", EntryKind::Dir));
  EXPECT_EQ(run(store().file_index_row(dir)).error(), StoreError::not_found("file " + std::to_string(dir)));

  // Ids are sorted before comparing because the feed order is not checked.
  auto ids_of = [](const std::vector<std::pair<EntryId, FileIndexRow>>& rows) {
    std::vector<EntryId> ids;
    for (const auto& r : rows) ids.push_back(r.first);
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  // With no prefix, every document at any depth is fed.
  EXPECT_EQ(ids_of(run(store().files_for_search_reindex(std::nullopt)).value()), (std::vector<EntryId>{top, ab, a}));
  auto sub = run(store().files_for_search_reindex(std::string("/a")));
  ASSERT_TRUE(sub.has_value());
  // A directory prefix takes documents at every depth below it, here /a/y.md and /a/b/x.md, and
  // leaves out /top.md.
  EXPECT_EQ(ids_of(*sub), (std::vector<EntryId>{ab, a}));
  for (const auto& [id, r] : *sub) {
    if (id == a) {
      EXPECT_EQ(r, (FileIndexRow{"/a", "y.md", "why", "y"}));
    }
  }
  // A directory that holds only directories gives an empty feed, while a document path or a
  // missing path gives not_found.
  EXPECT_TRUE(run(store().files_for_search_reindex(std::string("/a/only"))).value().empty());
  EXPECT_EQ(run(store().files_for_search_reindex(std::string("/top.md"))).error(), StoreError::not_found("/top.md"));
  EXPECT_EQ(run(store().files_for_search_reindex(std::string("/none"))).error(), StoreError::not_found("/none"));
}

TEST_F(StoreTest, DisplayBatchChunksAndSkips) {
  EXPECT_TRUE(run(store().files_display_batch({})).value().empty());
  const EntryId doc = mkfile("/d.md", "content");
  const EntryId dir = mkdir("/dir");

  // Directories and unknown ids such as 4242 are skipped without an error.
  auto rows = run(store().files_display_batch({doc, dir, 4242, doc}));
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 1u) << "an id twice in one chunk yields one row";
  EXPECT_EQ((*rows)[0], (FileDisplayRow{doc, "/d.md", "content"}));

  // 501 ids: the duplicate in the second chunk yields a second row.
  std::vector<EntryId> many(501, 4242);
  // With 500 ids per chunk, index 0 falls in the first chunk and index 500 alone in the second, so
  // doc comes back once from each.
  many[0] = doc;
  many[500] = doc;
  auto chunked = run(store().files_display_batch(many));
  ASSERT_TRUE(chunked.has_value()) << chunked.error().to_string();
  EXPECT_EQ(chunked->size(), 2u);
  // Exactly 500 ids fit in one chunk, so doc at indexes 0 and 499 gives a single row.
  std::vector<EntryId> exact(500, 4242);
  exact[0] = doc;
  exact[499] = doc;
  EXPECT_EQ(run(store().files_display_batch(exact)).value().size(), 1u);
}

}  // namespace
}  // namespace quillstone::db::sqlite::testing
