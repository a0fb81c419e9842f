// Directory operations, touch by path, descriptions and reindex through the facade.
#include "quillstone/src/db/mod/tests/db_fixture.hpp"

#include "platform/log/logger.hpp"

#include <gmock/gmock.h>

namespace quillstone::db::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// Each test gets a fresh SQLite file, a new recording index and a Db built with cache size 256.
class DirsTest : public DbTest {};

TEST_F(DirsTest, RecursiveDeleteDropsEveryDocumentBelowFromIndexCacheAndWatchers) {
  const EntryId a = mkfile("/t/a.md", "a");
  const EntryId b = mkfile("/t/sub/b.md", "b");
  const EntryId keep = mkfile("/keep.md", "k");
  for (EntryId id : {a, b, keep}) {
    // Reading the document puts it in the cache, which the contains checks after the delete rely
    // on.
    ASSERT_TRUE(run(db().get_document(id)).has_value());
    // Asking for a sender makes the watcher map hold an entry for the id.
    db().document_watchers->sender_for(id);
  }
  // Clearing the recorded calls leaves only those made by the delete.
  index().clear_calls();
  ASSERT_TRUE(run(db().delete_directory_recursive("/t")).has_value());
  // The order in which the two documents leave the index is not fixed, and keep.md gets no delete
  // call.
  EXPECT_THAT(index().calls(), UnorderedElementsAre("delete " + std::to_string(a), "delete " + std::to_string(b)));
  for (EntryId id : {a, b}) {
    EXPECT_FALSE(exists(id));
    EXPECT_FALSE(db().document_cache.contains(id));
    EXPECT_FALSE(db().document_watchers->contains(id));
  }
  // The document outside /t keeps both its cache entry and its watcher.
  EXPECT_TRUE(db().document_cache.contains(keep));
  EXPECT_TRUE(db().document_watchers->contains(keep));
}

TEST_F(DirsTest, RecursiveDeleteWhoseIndexStepFailsStillForgetsTheDeletedDocuments) {
  const EntryId a = mkfile("/t/a.md", "a");
  const EntryId b = mkfile("/t/b.md", "b");
  for (EntryId id : {a, b}) ASSERT_TRUE(run(db().get_document(id)).has_value());
  // The first index delete fails after the store rows are gone, yet both cache entries must still
  // be dropped.
  index().fail_next(StoreError::search("broken"));
  index().clear_calls();
  auto r = run(db().delete_directory_recursive("/t"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().to_string(), "search index: broken");
  EXPECT_EQ(index().calls().size(), 1U) << "no further removal after the first failure";
  for (EntryId id : {a, b}) {
    // The index failure does not bring back the rows the store already deleted.
    EXPECT_FALSE(exists(id));
    EXPECT_FALSE(db().document_cache.contains(id));
  }
}

TEST_F(DirsTest, DirectoryFailures) {
  mkdir("/a/b");
  mkdir("/a/x");
  mkdir("/full/empty");
  mkfile("/doc.md", "d");
  // Each case must fail with its exact error text and make no index call, and the directories made
  // above must survive all of them.
  struct Case {
    const char* name;
    std::function<StoreTask<void>(Db&)> op;
    std::string error;
  };
  // Drops the id of a successful create so that create cases share the StoreTask<void> signature
  // of the other cases; an error is passed through unchanged.
  auto as_void = [](StoreTask<EntryId> t) -> StoreTask<void> {
    auto r = co_await std::move(t);
    if (!r) co_return tl::unexpected(r.error());
    co_return tl::expected<void, StoreError>{};
  };
  // A document path handed to a directory delete or used as a move target is reported as not
  // found.
  const Case cases[] = {
      {"create the root", [&](Db& d) { return as_void(d.create_directory("/", std::nullopt, true)); },
       "invalid input: path must name an entry under root (not / alone)"},
      {"create relative", [&](Db& d) { return as_void(d.create_directory("a", std::nullopt, false)); },
       "invalid input: path must be absolute (start with /)"},
      {"create under a document", [&](Db& d) { return as_void(d.create_directory("/doc.md/x", std::nullopt, true)); },
       "invalid input: create_directory: path segment names an existing file (doc.md)"},
      {"delete the root", [](Db& d) { return d.delete_directory("/"); }, "invalid input: cannot delete root"},
      {"delete non-empty", [](Db& d) { return d.delete_directory("/full"); }, "not empty: directory is not empty"},
      {"delete a document as directory", [](Db& d) { return d.delete_directory_recursive("/doc.md"); },
       "not found: /doc.md"},
      {"recursive delete of the root", [](Db& d) { return d.delete_directory_recursive("/"); },
       "invalid input: cannot delete root"},
      {"rename across parents", [](Db& d) { return d.rename_directory("/a/b", "/c/b"); },
       "invalid input: rename_directory: parent must match (use move for relocation)"},
      {"rename to the root", [](Db& d) { return d.rename_directory("/a", "/"); },
       "invalid input: path must name an entry under root (not / alone)"},
      {"rename to a number", [](Db& d) { return d.rename_directory("/a/b", "/a/7"); },
       "invalid input: name must not be a pure decimal number"},
      {"move into itself", [](Db& d) { return d.move_directory("/a", "/a", "a"); },
       "invalid input: cannot move directory into its own subtree"},
      {"move below itself", [](Db& d) { return d.move_directory("/a", "/a/x", "a"); },
       "invalid input: cannot move directory into its own subtree"},
      {"move the root", [](Db& d) { return d.move_directory("/", "/a", "r"); }, "invalid input: cannot move root"},
      {"move to a number", [](Db& d) { return d.move_directory("/a/b", "/", "42"); },
       "invalid input: name must not be a pure decimal number"},
      {"move under a document", [](Db& d) { return d.move_directory("/a/b", "/doc.md", "b"); }, "not found: /doc.md"},
  };
  for (const auto& c : cases) {
    // Calls are cleared per case so that any case reaching the index is caught by the empty check
    // below.
    index().clear_calls();
    auto r = run(c.op(db()));
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().to_string(), c.error) << c.name;
    EXPECT_TRUE(index().calls().empty()) << c.name;
  }
  // The refused renames and moves left /a/b and /full/empty in place.
  EXPECT_TRUE(id_at("/a/b", EntryKind::Dir).has_value());
  EXPECT_TRUE(id_at("/full/empty", EntryKind::Dir).has_value());
}

TEST_F(DirsTest, RenameAndMoveRefreshTheSubtreeAtItsCanonicalNewPath) {
  const EntryId doc = mkfile("/a/b/n.md", "words");
  mkdir("/dest");
  // The cases run in order on one document, each starting where the previous one left its
  // directory, so the parent path chains from /a/c to /a/e.
  struct Case {
    const char* name;
    std::function<StoreTask<void>(Db&)> op;
    std::string dir_path;  // the indexed parent path of the document afterwards
  };
  // Blanks around a path and a doubled slash are accepted and normalised, as the expected paths
  // show.
  const Case cases[] = {
      {"rename in place", [](Db& d) { return d.rename_directory("/a/b", "/a/c"); }, "/a/c"},
      {"rename with blanks around the new path", [](Db& d) { return d.rename_directory("/a/c", "  /a/d "); }, "/a/d"},
      {"move to the root", [](Db& d) { return d.move_directory("/a/d", "/", "d"); }, "/d"},
      {"move under a parent with a stray blank", [](Db& d) { return d.move_directory("/d", "/dest ", "d"); },
       "/dest/d"},
      {"move under a doubled slash", [](Db& d) { return d.move_directory("/dest/d", "//a", "e"); }, "/a/e"},
  };
  for (const auto& c : cases) {
    index().clear_calls();
    auto r = run(c.op(db()));
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().to_string();
    // Each rename or move sends one batch holding the single document below the moved directory.
    EXPECT_THAT(index().calls(), ElementsAre("batch 1")) << c.name;
    // Both the indexed dir_path and the path lookup use the normalised form, never the text as
    // given.
    EXPECT_EQ(index().rows().at(doc).dir_path, c.dir_path) << c.name;
    EXPECT_EQ(id_at(c.dir_path + "/n.md", EntryKind::File), doc) << c.name;
  }
}

TEST_F(DirsTest, CreateWithParentsAndListing) {
  mkdir("/a");
  // With parents allowed, /a/b is made on the way to /a/b/c.
  auto c = run(db().create_directory("/a/b/c", std::string("about c"), true));
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(run(db().entry_description("/a/b/c")).value_or("?"), "about c");
  // The parent made along the way has no description.
  EXPECT_EQ(run(db().entry_description("/a/b")).value_or("?"), std::nullopt);
  // Creating an existing directory again returns its id and keeps its first description, as the
  // next lines check.
  auto again = run(db().create_directory("/a/b/c", std::string("other"), true));
  EXPECT_EQ(again.value_or(0), *c);
  EXPECT_EQ(run(db().entry_description("/a/b/c")).value_or("?"), "about c");
  mkfile("/a/z.md", "z");
  mkfile("/a/a.md", "a");
  auto rows = run(db().list_directory("/a"));
  ASSERT_TRUE(rows.has_value());
  std::vector<std::string> names;
  for (const auto& row : *rows) names.push_back(row.name);
  // The directory b comes ahead of the documents, and the documents come by name rather than by
  // creation, since z.md was made first.
  EXPECT_THAT(names, ElementsAre("b", "a.md", "z.md"));
  // b holds only the empty directory c, so its recursive file count is zero.
  EXPECT_EQ(rows->at(0).recursive_file_count, 0U);
}

TEST_F(DirsTest, PlainTouch) {
  // A touch without a time gives an existing document a new revision, keeps accessed_at and
  // content, and drops its cache entry.
  const EntryId id = mkfile("/a.md", "text");
  // Reading first puts the document in the cache, so the check after the touch shows the touch
  // drops it.
  ASSERT_TRUE(run(db().get_document(id)).has_value());
  const std::string revision = column(id, "revision");
  const std::string accessed = column(id, "accessed_at");
  ASSERT_TRUE(run(db().touch_document_by_path("/a.md", std::nullopt)).has_value());
  EXPECT_NE(column(id, "revision"), revision);
  EXPECT_EQ(column(id, "accessed_at"), accessed);
  EXPECT_EQ(content_of(id), "text");
  EXPECT_FALSE(db().document_cache.contains(id));

  index().clear_calls();
  // A missing path is created as an empty document, with its missing parents /x and /y made along
  // the way.
  ASSERT_TRUE(run(db().touch_document_by_path("/x/y/new.md", std::nullopt)).has_value());
  auto created = id_at("/x/y/new.md", EntryKind::File);
  ASSERT_TRUE(created.has_value());
  EXPECT_EQ(column(*created, "size"), "0");
  // Only the new document is upserted; the directories made on the way add no index calls.
  EXPECT_THAT(index().calls(), ElementsAre("upsert " + std::to_string(*created)));

  mkdir("/dir");
  struct Case {
    const char* path;
    std::optional<Timestamp> when;
    std::string error;
  };
  // The root's error depends on whether a time is given, while a relative path gets the same error
  // either way.
  const Case failures[] = {
      {"/dir", std::nullopt, "duplicate: name already exists in directory"},
      {"/", std::nullopt, "invalid input: path must name an entry under root (not / alone)"},
      {"/", Timestamp{1, 0}, "invalid input: cannot set modified_at on root"},
      {"notes/a.md", std::nullopt, "invalid input: path must be absolute (start with /)"},
      {"notes/a.md", Timestamp{1, 0}, "invalid input: path must be absolute (start with /)"},
  };
  for (const auto& c : failures) {
    auto r = run(db().touch_document_by_path(c.path, c.when));
    ASSERT_FALSE(r.has_value()) << c.path;
    EXPECT_EQ(r.error().to_string(), c.error) << c.path;
  }
}

TEST_F(DirsTest, ExactTouch) {
  // A touch with a time sets modified_at on documents, directories and new paths alike. Each
  // document touch also gives a new revision, even when the same time repeats, while a directory
  // has no revision.
  const EntryId id = mkfile("/a.md", "text");
  const EntryId dir = mkdir("/d");
  // The stored value 1000000000005 matches 1000 whole units times 10^9 plus 5.
  const Timestamp past{1'000, 5};
  struct Case {
    const char* name;
    std::string path;
    bool document;
  };
  const Case cases[] = {
      {"a document", "/a.md", true},
      {"the same time again", "/a.md", true},
      {"a directory", "/d", false},
      {"a missing path", "/new/b.md", true},
  };
  for (const auto& c : cases) {
    // For the missing path the earlier revision is the empty text, so any revision it gets differs
    // from it.
    const std::string before = id_at(c.path) ? column(*id_at(c.path), "revision") : "";
    ASSERT_TRUE(run(db().touch_document_by_path(c.path, past)).has_value()) << c.name;
    const auto target = id_at(c.path);
    ASSERT_TRUE(target.has_value()) << c.name;
    EXPECT_EQ(column(*target, "modified_at"), "1000000000005") << c.name;
    if (c.document) {
      EXPECT_NE(column(*target, "revision"), before) << c.name;
    } else {
      // A directory's revision column is null, shown by the fixture as <null>.
      EXPECT_EQ(column(*target, "revision"), "<null>") << c.name;
    }
  }
  // No touch replaced an entry: the ids at both paths are unchanged.
  EXPECT_EQ(id_at("/a.md"), id);
  EXPECT_EQ(id_at("/d"), dir);
}

TEST_F(DirsTest, DescriptionsReindexDocumentsOnly) {
  // A description on a document returns its new revision and upserts it while keeping its cache
  // entry. On a directory or the root it returns no revision and makes no index call.
  const EntryId id = mkfile("/a.md", "text");
  mkdir("/d");
  ASSERT_TRUE(run(db().get_document(id)).has_value());
  index().clear_calls();
  auto revision = run(db().set_entry_description("/a.md", std::string("about")));
  ASSERT_TRUE(revision.has_value());
  ASSERT_TRUE(revision->has_value());
  // The returned revision matches what the store now holds.
  EXPECT_EQ(**revision, column(id, "revision"));
  EXPECT_THAT(index().calls(), ElementsAre("upsert " + std::to_string(id)));
  EXPECT_EQ(index().rows().at(id).description, "about");
  EXPECT_TRUE(db().document_cache.contains(id)) << "the content did not change";

  index().clear_calls();
  for (const char* path : {"/d", "/"}) {
    auto r = run(db().set_entry_description(path, std::string("dir")));
    ASSERT_TRUE(r.has_value()) << path;
    EXPECT_EQ(*r, std::nullopt) << path;
    EXPECT_EQ(run(db().entry_description(path)).value_or("?"), "dir") << path;
  }
  EXPECT_TRUE(index().calls().empty());
  // Passing nothing clears a description.
  ASSERT_TRUE(run(db().set_entry_description("/d", std::nullopt)).has_value());
  EXPECT_EQ(run(db().entry_description("/d")).value_or("?"), std::nullopt);

  // Reads check the path form too, and a missing path is reported by its text.
  auto relative = run(db().entry_description("a.md"));
  ASSERT_FALSE(relative.has_value());
  EXPECT_EQ(relative.error().to_string(), "invalid input: path must be absolute (start with /)");
  auto missing = run(db().set_entry_description("/nope", std::string("x")));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().to_string(), "not found: /nope");
}

TEST_F(DirsTest, ReindexWholeOrSubtree) {
  // A missing, root or empty filter rebuilds the whole index with one replace call. A directory
  // filter sends one batch of the documents below it, even when there are none.
  mkfile("/a/1.md", "one");
  mkfile("/a/2.md", "two");
  mkfile("/b/3.md", "three");
  mkdir("/empty");
  struct Case {
    const char* name;
    std::optional<std::string> filter;
    std::string call;
    std::string event;
  };
  const Case cases[] = {
      {"no directory", std::nullopt, "replace 3", "doc_count=3 full=true"},
      {"the root", std::string("/"), "replace 3", "doc_count=3 full=true"},
      {"the empty text", std::string(""), "replace 3", "doc_count=3 full=true"},
      {"a subtree", std::string("/a"), "batch 2", "doc_count=2 full=false"},
      {"an empty directory", std::string("/empty"), "batch 0", "doc_count=0 full=false"},
  };
  for (const auto& c : cases) {
    index().clear_calls();
    // Debug logs are captured per case so that each run's summary line can be checked.
    platform::log::ScopedCapture capture("debug");
    ASSERT_TRUE(run(db().reindex(c.filter)).has_value()) << c.name;
    EXPECT_THAT(index().calls(), ElementsAre(c.call)) << c.name;
    EXPECT_THAT(capture.text(), HasSubstr("reindex complete " + c.event)) << c.name << "\n" << capture.text();
  }
  index().clear_calls();
  // An unknown directory fails before any index call.
  auto missing = run(db().reindex(std::string("/nope")));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().to_string(), "not found: /nope");
  EXPECT_TRUE(index().calls().empty());
}

}  // namespace
}  // namespace quillstone::db::testing
