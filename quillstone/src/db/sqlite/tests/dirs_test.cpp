// Directory creation, deletion, renaming and moves.
#include "quillstone/src/db/sqlite/tests/store_fixture.hpp"

#include <thread>

namespace quillstone::db::sqlite::testing {
namespace {

TEST_F(StoreTest, CreateDirectoryCases) {
  mkdir("/a");
  mkfile("/a/doc", "");
  // Every case expects a failure; the error is optional in type but each case sets it.
  struct Case {
    std::string name;
    std::string path;
    bool parents;
    std::optional<StoreError> error;
  };
  // Without parents, a missing or file parent gives not_found with the parent path. With parents,
  // a file midway through the path is an invalid_input naming that segment. Root is refused in
  // both modes.
  const std::vector<Case> cases = {
      {"existing_plain", "/a", false, StoreError::duplicate("name already exists in directory")},
      {"name_of_doc", "/a/doc", false, StoreError::duplicate("name already exists in directory")},
      {"root_plain", "/", false, StoreError::invalid_input("path must name an entry under root (not / alone)")},
      {"root_parents", "/", true, StoreError::invalid_input("path must name an entry under root (not / alone)")},
      {"missing_parent", "/nope/x", false, StoreError::not_found("/nope")},
      {"parent_is_doc", "/a/doc/x", false, StoreError::not_found("/a/doc")},
      {"through_doc_parents", "/a/doc/x/y", true,
       StoreError::invalid_input("create_directory: path segment names an existing file (doc)")},
      {"bad_name", "/a/12", false, StoreError::invalid_input("name must not be a pure decimal number")},
      {"relative", "a/b", true, StoreError::invalid_input("path must be absolute (start with /)")},
  };
  // The count is taken first so that any partial chain left by a failed call would show.
  const long long before = raw().integer("SELECT COUNT(*) FROM entries");
  for (const auto& c : cases) {
    // Every call passes description "d"; none should succeed.
    auto r = run(store().create_directory(c.path, std::string("d"), c.parents));
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error(), *c.error) << c.name;
  }
  EXPECT_EQ(raw().integer("SELECT COUNT(*) FROM entries"), before);
}

TEST_F(StoreTest, CreateDirectoryWithParents) {
  const EntryId a = *run(store().create_directory("/a", std::string("top"), false));
  // With parents set, the missing /a/b is created on the way to the leaf.
  auto c = run(store().create_directory("/a/b/c", std::string("leaf"), true));
  ASSERT_TRUE(c.has_value()) << c.error().to_string();
  const EntryId b = *run(store().resolve_path("/a/b", EntryKind::Dir));
  // Only the leaf gets the description; the created /a/b has NULL, which column reports as
  // "<null>".
  EXPECT_EQ(column(b, "description"), "<null>");
  EXPECT_EQ(column(*c, "description"), "leaf");
  EXPECT_EQ(column(*c, "parent_id"), std::to_string(b));
  // A new directory has all three times equal and no content, size or revision.
  EXPECT_EQ(raw().integer("SELECT COUNT(*) FROM entries WHERE id = " + std::to_string(*c) +
                          " AND created_at = modified_at AND modified_at = accessed_at AND content IS NULL AND size IS "
                          "NULL AND revision IS NULL"),
            1);
  // An existing directory with parents: its id, its description untouched.
  EXPECT_EQ(run(store().create_directory("/a", std::string("other"), true)).value(), a);
  EXPECT_EQ(column(a, "description"), "top");
}

TEST_F(StoreTest, DeleteDirectory) {
  mkdir("/full");
  mkfile("/full/doc", "x");
  const EntryId empty = mkdir("/empty");
  EXPECT_EQ(run(store().delete_directory("/full")).error(), StoreError::not_empty("directory is not empty"));
  // Root, /full, its doc and /empty are all still there, so the failed delete removed nothing.
  EXPECT_EQ(raw().integer("SELECT COUNT(*) FROM entries"), 4);
  EXPECT_EQ(run(store().delete_directory("/")).error(), StoreError::invalid_input("cannot delete root"));
  // A file path is not a directory, so it reads as not found rather than as the wrong kind.
  EXPECT_EQ(run(store().delete_directory("/full/doc")).error(), StoreError::not_found("/full/doc"));
  // Surrounding whitespace in the path is tolerated.
  EXPECT_TRUE(run(store().delete_directory(" /empty")).has_value());
  // The row is gone: column yields "<null>" for a missing id.
  EXPECT_EQ(column(empty, "id"), "<null>");
  EXPECT_EQ(run(store().delete_directory("/empty")).error(), StoreError::not_found("/empty"));
}

TEST_F(StoreTest, DeleteDirectoryRecursive) {
  mkdir("/t/a/b");
  mkfile("/t/a/b/deep.md", "x");
  mkfile("/t/top.md", "y");
  const EntryId keep = mkfile("/keep.md", "z");
  // Recursive delete refuses root and file paths just as the plain delete does.
  EXPECT_EQ(run(store().delete_directory_recursive("/")).error(), StoreError::invalid_input("cannot delete root"));
  EXPECT_EQ(run(store().delete_directory_recursive("/t/top.md")).error(), StoreError::not_found("/t/top.md"));
  ASSERT_TRUE(run(store().delete_directory_recursive("/t")).has_value());
  auto left = raw().rows("SELECT id FROM entries ORDER BY id");
  // Only root and /keep.md remain; /t, /t/a, /t/a/b and both files under /t are gone.
  ASSERT_EQ(left.size(), 2u);
  // Rows come back ordered by id with root first, so the second row must be the untouched file.
  EXPECT_EQ(left[1][0], std::to_string(keep));
}

TEST_F(StoreTest, RenameDirectory) {
  const EntryId x = mkdir("/a/x");
  const EntryId doc = mkfile("/a/x/doc.md", "content");
  mkfile("/a/taken", "");
  // The revision is kept to show that renaming the parent leaves the document's revision as it
  // was.
  const std::string rev = column(doc, "revision");
  struct Case {
    std::string name;
    std::string from;
    std::string to;
    StoreError error;
  };
  // A change of parent is refused even though /b does not exist. A document's name counts as
  // taken, and ".." is an invalid new name.
  const std::vector<Case> failures = {
      {"other_parent", "/a/x", "/b/y", StoreError::invalid_input("rename_directory: parent must match (use move for relocation)")},
      {"root", "/", "/y", StoreError::invalid_input("path must name an entry under root (not / alone)")},
      {"taken_by_doc", "/a/x", "/a/taken", StoreError::duplicate("name already exists in directory")},
      {"missing", "/a/none", "/a/y", StoreError::not_found("/a/none")},
      {"bad_new_name", "/a/x", "/a/..", StoreError::invalid_input("name must not be '.' or '..'")},
  };
  for (const auto& c : failures) {
    EXPECT_EQ(run(store().rename_directory(c.from, c.to)).error(), c.error) << c.name;
  }
  const std::string before = column(x, "modified_at");
  // Renaming to the same name succeeds and may touch modified_at, which must not go backwards.
  ASSERT_TRUE(run(store().rename_directory("/a/x", "/a/x")).has_value());
  EXPECT_EQ(column(x, "name"), "x");
  EXPECT_GE(std::stoll(column(x, "modified_at")), std::stoll(before));

  ASSERT_TRUE(run(store().rename_directory("/a/x", "/a/y")).has_value());
  // The document is reached by its new path under the same id, with revision and content
  // unchanged, so a rename does not rewrite children.
  EXPECT_EQ(run(store().resolve_path("/a/y/doc.md", EntryKind::File)).value(), doc);
  EXPECT_EQ(column(doc, "revision"), rev);
  EXPECT_EQ(column(doc, "content"), "content");
}

TEST_F(StoreTest, MoveDirectory) {
  const EntryId a = mkdir("/a");
  mkdir("/a/b/c");
  const EntryId x = mkdir("/a/x");
  const EntryId doc = mkfile("/a/x/doc.md", "d");
  mkdir("/b");
  mkdir("/b/x");
  const EntryId file = mkfile("/b/file.md", "");
  // Keeps only the document's revision (the second selected column) to compare after its parent
  // moves.
  const std::string doc_row = raw().rows("SELECT content, revision, created_at, modified_at FROM entries WHERE id = " +
                                         std::to_string(doc))[0][1].value();
  struct Case {
    std::string name;
    EntryId dir;
    std::string parent;
    std::string new_name;
    StoreError error;
  };
  // Failures by id: root, a target inside the moved tree, a name already used in the target, a
  // document id or unknown id, and a parent path naming a file.
  const std::vector<Case> failures = {
      {"root", kRootId, "/nowhere", "r", StoreError::invalid_input("cannot move root")},
      {"into_itself", a, "/a", "a2", StoreError::invalid_input("cannot move directory into its own subtree")},
      {"into_descendant", a, "/a/b/c", "a2", StoreError::invalid_input("cannot move directory into its own subtree")},
      {"name_taken", x, "/b", "x", StoreError::duplicate("name already exists in directory")},
      {"document_id", file, "/a", "f", StoreError::not_found("directory " + std::to_string(file))},
      {"missing_id", 4242, "/a", "f", StoreError::not_found("directory 4242")},
      {"parent_is_doc", x, "/b/file.md", "x", StoreError::not_found("/b/file.md")},
  };
  // A snapshot of the whole table proves that no failed move changes any row.
  const auto before = raw().rows("SELECT * FROM entries ORDER BY id");
  for (const auto& c : failures) {
    EXPECT_EQ(run(store().move_directory(c.dir, c.parent, c.new_name)).error(), c.error) << c.name;
  }
  EXPECT_EQ(raw().rows("SELECT * FROM entries ORDER BY id"), before);

  // Same parent, new name: a rename.
  ASSERT_TRUE(run(store().move_directory(x, "/a", "x2")).has_value());
  EXPECT_EQ(column(x, "name"), "x2");
  // A trailing slash on the parent path is refused rather than trimmed.
  EXPECT_EQ(run(store().move_directory(x, "/b/", "y")).error(),
            StoreError::invalid_input("non-root path must not end with /"));
  // /b/x exists, but the new name y is free, so the move goes through.
  ASSERT_TRUE(run(store().move_directory(x, "/b", "y")).has_value());
  EXPECT_EQ(run(store().resolve_path("/b/y/doc.md", EntryKind::File)).value(), doc);
  // Moving the directory leaves the document's revision untouched; the directory itself has no
  // revision.
  EXPECT_EQ(column(doc, "revision"), doc_row);
  EXPECT_EQ(column(x, "revision"), "<null>");
}

}  // namespace
}  // namespace quillstone::db::sqlite::testing

namespace quillstone::db::sqlite::testing {
namespace {

// Another connection on the same file takes the write lock first. The store's move and recursive
// delete must wait until it commits instead of failing as busy.
TEST_F(StoreTest, TransactionsWaitForAnotherWriter) {
  const EntryId x = mkdir("/a/x");
  mkdir("/b");
  mkdir("/t/u");
  RawDb other(db_file_);
  // BEGIN IMMEDIATE takes the write lock at once and keeps it. The insert adds a directory (kind
  // 0) named held under root (id 1). exec returns an empty string on success.
  ASSERT_EQ(other.exec("BEGIN IMMEDIATE; INSERT INTO entries (parent_id, kind, name, created_at, modified_at, "
                       "accessed_at) VALUES (1, 0, 'held', 0, 0, 0)"),
            "");
  // The other writer commits a moment later; both transactions of the store wait for it
  // (within the busy time-out) instead of failing.
  std::thread release([&] {
    // Holds the lock for 100 ms while the store's calls run on the main thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(other.exec("COMMIT"), "");
  });
  // Starts while the other transaction is still open; the delete runs only after the move returns.
  auto moved = run(store().move_directory(x, "/b", "x"));
  auto deleted = run(store().delete_directory_recursive("/t"));
  release.join();
  EXPECT_TRUE(moved.has_value()) << moved.error().to_string();
  EXPECT_TRUE(deleted.has_value()) << deleted.error().to_string();
  // Both waiting writes took effect, and the other writer's committed row is visible as a
  // directory.
  EXPECT_EQ(run(store().resolve_path("/b/x", EntryKind::Dir)).value(), x);
  EXPECT_EQ(run(store().resolve_path("/held", EntryKind::Dir)).has_value(), true);
}

}  // namespace
}  // namespace quillstone::db::sqlite::testing
