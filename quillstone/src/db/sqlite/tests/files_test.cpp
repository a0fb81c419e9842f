// Document creation, content writes (plain, conditional, append), renames, moves and
// deletes, with the revision and times each write stamps.
#include "quillstone/src/db/revision.hpp"
#include "quillstone/src/db/sqlite/tests/store_fixture.hpp"

namespace quillstone::db::sqlite::testing {
namespace {

// The same duplicate error is given whether the clash is with a document or a directory.
const StoreError kTaken = StoreError::duplicate("name already exists in directory");

TEST_F(StoreTest, CreateFileRowsAndFailures) {
  mkdir("/docs");
  // The content is two characters but three bytes; size counts bytes.
  auto made = run(store().create_file("/docs/a.md", "h\xC3\xA9"));
  ASSERT_TRUE(made.has_value()) << made.error().to_string();
  EXPECT_TRUE(looks_like_revision(made->revision));
  EXPECT_EQ(made->size, 3);
  auto row = raw().rows("SELECT parent_id, kind, description, content, size, revision, mime_type, "
                        "created_at = modified_at AND modified_at = accessed_at, modified_at FROM entries WHERE id = " +
                        std::to_string(made->id))[0];
  // Parent 2 is /docs, the first row after root; kind 1 marks a file.
  EXPECT_EQ(row[0], "2");
  EXPECT_EQ(row[1], "1");
  // No description or mime type is set on create.
  EXPECT_EQ(row[2], std::nullopt);
  EXPECT_EQ(row[3], "h\xC3\xA9");
  EXPECT_EQ(row[4], "3");
  EXPECT_EQ(row[5], made->revision);
  EXPECT_EQ(row[6], std::nullopt);
  // The expression column is 1 when the created, modified and accessed times are all equal.
  EXPECT_EQ(row[7], "1");
  // modified_at is stored as integer nanoseconds, the same value the returned result carries.
  EXPECT_EQ(row[8], std::to_string(*made->modified_at.to_nanos()));

  auto empty = run(store().create_file("/empty", ""));
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(column(empty->id, "content"), "");
  EXPECT_EQ(column(empty->id, "size"), "0");
  // A file at the top level hangs from root, id 1.
  EXPECT_EQ(column(empty->id, "parent_id"), "1");
  EXPECT_TRUE(run(store().create_file("/docs/A.md", "")).has_value()) << "names differ by case";

  struct Case {
    std::string name;
    std::string path;
    StoreError error;
  };
  // A path below a document reports the document's path as not found rather than a wrong-kind
  // error.
  const std::vector<Case> failures = {
      {"root", "/", StoreError::invalid_input("path must name an entry under root (not / alone)")},
      {"taken_by_doc", "/docs/a.md", kTaken},
      {"taken_by_dir", "/docs", kTaken},
      {"below_doc", "/docs/a.md/x", StoreError::not_found("/docs/a.md")},
      {"below_missing", "/none/x", StoreError::not_found("/none")},
      {"bad_name", "/docs/..", StoreError::invalid_input("name must not be '.' or '..'")},
  };
  // A snapshot of every row, so any partial write by a failed create would show.
  const auto before = raw().rows("SELECT * FROM entries ORDER BY id");
  for (const auto& c : failures) {
    EXPECT_EQ(run(store().create_file(c.path, "x")).error(), c.error) << c.name;
  }
  EXPECT_EQ(raw().rows("SELECT * FROM entries ORDER BY id"), before);
}

TEST_F(StoreTest, UpdateFileStampsRevisionAndModifiedTimeOnly) {
  const EntryId id = mkfile("/a", "same");
  const auto before = raw().rows("SELECT revision, created_at, accessed_at, modified_at FROM entries WHERE id = " +
                                 std::to_string(id))[0];
  // Writing identical content still stamps a new revision.
  auto w = run(store().update_file(id, "same"));
  ASSERT_TRUE(w.has_value());
  EXPECT_NE(w->revision, *before[0]);
  EXPECT_EQ(column(id, "revision"), w->revision);
  // Only revision and modified_at change; the creation and access times are kept.
  EXPECT_EQ(column(id, "created_at"), *before[1]);
  EXPECT_EQ(column(id, "accessed_at"), *before[2]);
  EXPECT_GE(std::stoll(column(id, "modified_at")), std::stoll(*before[3]));

  const EntryId dir = mkdir("/d");
  // A directory, root and an unknown id all read as "file N" not found, for both update and
  // append.
  for (EntryId bad : {dir, kRootId, EntryId{999}}) {
    EXPECT_EQ(run(store().update_file(bad, "x")).error(), StoreError::not_found("file " + std::to_string(bad)));
    EXPECT_EQ(run(store().append_file(bad, "x")).error(), StoreError::not_found("file " + std::to_string(bad)));
  }
}

TEST_F(StoreTest, ConditionalWrite) {
  const EntryId id = mkfile("/a", "v1");
  const std::string rev = column(id, "revision");
  // An uppercased copy of the revision shows that matching is case-sensitive.
  std::string upper = rev;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  // A mismatch writes nothing.
  EXPECT_EQ(run(store().update_file_if_revision_matches(id, "v2", upper)).error(),
            StoreError::revision_mismatch("file " + std::to_string(id)));
  EXPECT_EQ(column(id, "content"), "v1");

  // Passing the current revision writes the content and issues a fresh revision.
  auto ok = run(store().update_file_if_revision_matches(id, "v2", rev));
  ASSERT_TRUE(ok.has_value()) << ok.error().to_string();
  EXPECT_NE(ok->revision, rev);
  EXPECT_EQ(column(id, "revision"), ok->revision);
  EXPECT_EQ(column(id, "content"), "v2");
  EXPECT_EQ(ok->size, 2);

  // The old revision no longer matches after a successful write.
  EXPECT_EQ(run(store().update_file_if_revision_matches(id, "v3", rev)).error(),
            StoreError::revision_mismatch("file " + std::to_string(id)));
  // An unknown id is reported as not_found, not as a mismatch.
  EXPECT_EQ(run(store().update_file_if_revision_matches(999, "v3", rev)).error(), StoreError::not_found("file 999"));
  // to_string renders the kind, then a colon, then the detail.
  EXPECT_EQ(run(store().update_file_if_revision_matches(id, "v3", rev)).error().to_string(),
            "revision mismatch: file " + std::to_string(id));
}

TEST_F(StoreTest, AppendSeparatorRules) {
  struct Case {
    std::string name;
    std::string old_content;
    std::string text;
    std::string expected;
  };
  // A newline goes between the old and new text unless the old text already ends in "\n": "abc" +
  // "def" gives "abc\ndef", 7 bytes. An empty old text or empty new text still gets the "\n", and
  // a trailing "\r" is not a line end, so "\n" follows it.
  const std::vector<Case> cases = {
      {"plain", "abc", "def", "abc\ndef"},
      {"old_ends_in_lf", "abc\n", "def", "abc\ndef"},
      {"empty_old", "", "def", "\ndef"},
      {"empty_text", "abc", "", "abc\n"},
      {"old_ends_in_cr", "abc\r", "def", "abc\r\ndef"},
      {"text_kept_as_is", "a", "b\n\n", "a\nb\n\n"},
      {"two_byte_char", "a", "\xC3\xA9", "a\n\xC3\xA9"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets its own file, /fa, /fb and so on, since n rises by one per case.
    const EntryId id = mkfile("/f" + std::string(1, static_cast<char>('a' + n++)), c.old_content);
    const std::string rev = column(id, "revision");
    auto w = run(store().append_file(id, c.text));
    ASSERT_TRUE(w.has_value()) << c.name << ": " << w.error().to_string();
    EXPECT_EQ(column(id, "content"), c.expected) << c.name;
    // The size column and the returned size both match the byte length, e.g. 4 for "a", "\n" and a
    // two-byte character.
    EXPECT_EQ(column(id, "size"), std::to_string(c.expected.size())) << c.name;
    EXPECT_EQ(w->size, static_cast<std::int64_t>(c.expected.size())) << c.name;
    EXPECT_NE(w->revision, rev) << c.name;
    EXPECT_EQ(column(id, "revision"), w->revision) << c.name;
  }
}

TEST_F(StoreTest, RenameMoveAndDeleteFiles) {
  mkdir("/a");
  mkdir("/b/sub");
  const EntryId doc = mkfile("/a/doc", "body");
  mkfile("/b/taken", "");
  const EntryId dir = *run(store().resolve_path("/b/sub", EntryKind::Dir));
  // These are the fields that a rename or move must leave alone.
  const auto keep = raw().rows("SELECT content, size, created_at, accessed_at FROM entries WHERE id = " +
                               std::to_string(doc))[0];

  std::string rev = column(doc, "revision");
  // Renaming to the current name succeeds and still stamps a new revision.
  auto same = run(store().rename_file(doc, "doc"));
  ASSERT_TRUE(same.has_value());
  EXPECT_NE(same->revision, rev);
  rev = same->revision;

  // "taken" lives in another directory: no clash; a name held in the same directory is one.
  EXPECT_TRUE(run(store().rename_file(doc, "taken")).has_value());
  mkfile("/a/other", "");
  EXPECT_EQ(run(store().rename_file(doc, "other")).error(), kTaken);
  // Names that differ only by case do not clash.
  EXPECT_TRUE(run(store().rename_file(doc, "Other")).has_value()) << "names differ by case";
  EXPECT_EQ(run(store().move_file(doc, "/b", "taken")).error(), kTaken);
  // A directory of that name in the target also counts as taken.
  EXPECT_EQ(run(store().move_file(doc, "/b", "sub")).error(), kTaken);
  EXPECT_EQ(run(store().move_file(doc, "/b/taken", "x")).error(), StoreError::not_found("/b/taken"));
  EXPECT_EQ(run(store().move_file(doc, "/nowhere", "x")).error(), StoreError::not_found("/nowhere"));
  // With both the id and the parent bad, the parent error wins, so the parent is resolved before
  // the file.
  EXPECT_EQ(run(store().move_file(999, "/nowhere", "x")).error(), StoreError::not_found("/nowhere"));
  // A relative parent path is refused.
  EXPECT_EQ(run(store().move_file(doc, "b", "x")).error().kind, StoreErrorKind::InvalidInput);
  // A directory id and an unknown id are both "file N" not found, for rename, move and delete
  // alike.
  for (EntryId bad : {dir, EntryId{999}}) {
    const StoreError missing = StoreError::not_found("file " + std::to_string(bad));
    EXPECT_EQ(run(store().rename_file(bad, "n")).error(), missing);
    EXPECT_EQ(run(store().move_file(bad, "/", "n")).error(), missing);
    EXPECT_EQ(run(store().delete_file(bad)).error(), missing);
  }
  // The failed calls on the directory id left it in place.
  EXPECT_EQ(run(store().resolve_path("/b/sub", EntryKind::Dir)).value(), dir);

  auto moved = run(store().move_file(doc, "/", "top"));
  ASSERT_TRUE(moved.has_value()) << moved.error().to_string();
  EXPECT_EQ(column(doc, "parent_id"), "1");
  EXPECT_EQ(column(doc, "revision"), moved->revision);
  const auto after = raw().rows("SELECT content, size, created_at, accessed_at FROM entries WHERE id = " +
                                std::to_string(doc))[0];
  // Moving changes only parent, name and revision.
  EXPECT_EQ(after, keep);
  auto again = run(store().move_file(doc, "/", "top"));
  ASSERT_TRUE(again.has_value());
  // A move to where the file already is still issues a new revision.
  EXPECT_NE(again->revision, moved->revision);

  ASSERT_TRUE(run(store().delete_file(doc)).has_value());
  EXPECT_EQ(run(store().delete_file(doc)).error(), StoreError::not_found("file " + std::to_string(doc)));
  const EntryId recreated = mkfile("/top", "");
  // The new file gets a larger id than the deleted one, so ids are not reused here.
  EXPECT_GT(recreated, doc);
}

}  // namespace
}  // namespace quillstone::db::sqlite::testing
