// The database facade over a real SQLite file: opening, reads through the cache, the
// order store -> index -> cache -> watchers of every write, waits, directories, touch,
// descriptions and reindex.
#include "quillstone/src/db/mod/revision_form.hpp"
#include "quillstone/src/db/mod/tests/db_fixture.hpp"

#include "platform/log/logger.hpp"

#include <boost/asio/detached.hpp>
#include <gmock/gmock.h>

namespace quillstone::db::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Each search restarts one byte after the last match, so overlapping matches count: `aa` occurs
// twice in `aaa`.
std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Init has to create missing parent folders of the index folder. With a last argument of 0 the
// cache is off, yet the assertions below expect a capacity of 1. The not-built notice must be
// logged once, and a fresh store lists an empty root.
TEST(DbInit, OpensTheStoreAndCreatesTheIndexFolder) {
  TempDir dir;
  const auto index_dir = dir.path() / "deep" / "index";
  platform::log::ScopedCapture capture("info");
  auto db = run_sync(Db::init("sqlite://" + (dir.path() / "db.sqlite").string(), index_dir, 0));
  ASSERT_TRUE(db.has_value()) << db.error().to_string();
  EXPECT_TRUE(std::filesystem::is_directory(index_dir));
  EXPECT_FALSE((*db)->cache_enabled);
  EXPECT_EQ((*db)->document_cache.max_entries(), 1U);
  EXPECT_EQ(count_of(capture.text(), "search index not built"), 1U) << capture.text();
  auto root = run_sync((*db)->list_directory("/"));
  ASSERT_TRUE(root.has_value());
  EXPECT_TRUE(root->empty());
}

// The store file sits under folders that do not exist, so opening it fails with an Sql error. The
// assertions require this to happen before the index folder is created and that exactly two
// `error=` lines are logged.
TEST(DbInit, AStoreThatCannotOpenFailsBeforeTheIndexIsTouched) {
  TempDir dir;
  const auto index_dir = dir.path() / "index";
  platform::log::ScopedCapture capture("info");
  auto db = run_sync(Db::init("sqlite://" + (dir.path() / "missing" / "no" / "db.sqlite").string(), index_dir, 256));
  ASSERT_FALSE(db.has_value());
  EXPECT_EQ(db.error().kind, StoreErrorKind::Sql);
  EXPECT_FALSE(std::filesystem::exists(index_dir));
  EXPECT_EQ(count_of(capture.text(), "error="), 2U) << "the store's event and init's own:\n" << capture.text();
}

class FacadeTest : public DbTest {};

// Resetting `accessed_at` to 5 before each read makes its update visible. The test expects it to
// move on a miss and on a hit alike.
TEST_F(FacadeTest, ReadsFillTheCacheAndAlwaysMoveAccessedAt) {
  const EntryId id = mkfile("/a.md", "hello");
  raw().exec("UPDATE entries SET accessed_at = 5 WHERE id = " + std::to_string(id));
  auto first = run(db().get_document(id));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, "hello");
  EXPECT_TRUE(db().document_cache.contains(id));
  EXPECT_NE(column(id, "accessed_at"), "5");

  // A hit: the content comes from the cache (the row is changed behind the facade's back).
  raw().exec("UPDATE entries SET content = 'changed', accessed_at = 5 WHERE id = " + std::to_string(id));
  auto second = run(db().get_document(id));
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, "hello");
  EXPECT_NE(column(id, "accessed_at"), "5");
}

// Reopening with a cache size of 0 means a successful read must leave the cache empty.
TEST_F(FacadeTest, ACacheOfSizeZeroIsNeverFilled) {
  open(0);
  const EntryId id = mkfile("/a.md", "hello");
  EXPECT_EQ(run(db().get_document(id)).value_or("?"), "hello");
  EXPECT_EQ(db().document_cache.entry_count(), 0U);
}

// Every id that is not a live document must fail with the same `not found: file N` text. That
// error is logged once with the span's `file_id` field. Ids that were never cached must stay
// uncached.
TEST_F(FacadeTest, ReadFailures) {
  const EntryId dir_id = mkdir("/d");
  const EntryId gone = mkfile("/gone.md", "x");
  ASSERT_TRUE(run(db().get_document(gone)).has_value());  // cached
  // The row is removed behind the facade after a read has cached it. The expected not-found result
  // shows that a cached id still fails once its row is gone.
  raw().exec("DELETE FROM entries WHERE id = " + std::to_string(gone));
  struct Case {
    const char* name;
    EntryId id;
    std::string text;
  };
  const Case cases[] = {
      {"the root", 1, "not found: file 1"},
      {"a directory", dir_id, "not found: file " + std::to_string(dir_id)},
      {"an id never used", 999, "not found: file 999"},
      {"a cached document deleted behind the facade", gone, "not found: file " + std::to_string(gone)},
  };
  for (const auto& c : cases) {
    platform::log::ScopedCapture capture("info");
    auto r = run(db().get_document(c.id));
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().to_string(), c.text) << c.name;
    EXPECT_EQ(count_of(capture.text(), "get_document{file_id=" + std::to_string(c.id) + "}: quillstone::db: error=" + c.text), 1U)
        << c.name << "\n" << capture.text();
    // The deleted document was cached before, so the test leaves open whether its entry is still
    // there.
    if (c.id != gone) {
      EXPECT_FALSE(db().document_cache.contains(c.id)) << c.name;
    }
  }
}

// Update and append must write the store, then the index, then drop the cache, then wake watchers.
// The index hook checks this order from inside the write. Append expects `b\nc` because it runs
// after the update case left `b`.
TEST_F(FacadeTest, ContentWritesGoStoreThenIndexThenCacheThenWatchers) {
  const EntryId id = mkfile("/a.md", "a");
  struct Case {
    const char* name;
    std::function<StoreTask<FileWrite>(Db&, EntryId)> write;
    std::string expected;
  };
  const Case cases[] = {
      {"update", [](Db& d, EntryId i) { return d.update_document(i, "b"); }, "b"},
      {"append", [](Db& d, EntryId i) { return d.append_document(i, "c"); }, "b\nc"},
  };
  for (const auto& c : cases) {
    // A fresh read before each case puts the document back in the cache, so its removal by the
    // write can be seen.
    ASSERT_TRUE(run(db().get_document(id)).has_value());
    ASSERT_TRUE(db().document_cache.contains(id)) << c.name;
    auto receiver = subscribe(id);
    ASSERT_TRUE(receiver.has_value());
    bool checked = false;
    // The hook runs during the index upsert. By then the store must already hold the new text,
    // receivers must be unchanged and the cache must not answer for the id.
    index().on_upsert = [&](EntryId upserted) {
      checked = true;
      EXPECT_EQ(upserted, id) << c.name;
      EXPECT_EQ(content_of(id), c.expected) << c.name << ": the store write comes first";
      EXPECT_FALSE(receiver->has_changed()) << c.name << ": waiters are woken last";
      EXPECT_EQ(db().document_cache.lookup(id), std::nullopt) << c.name << ": no stale hit during the write";
    };
    index().clear_calls();
    auto written = run(c.write(db(), id));
    // The hook is cleared at once so that later index calls do not run assertions against this
    // loop's captured locals.
    index().on_upsert = nullptr;
    ASSERT_TRUE(written.has_value()) << c.name << ": " << written.error().to_string();
    EXPECT_TRUE(checked) << c.name;
    EXPECT_THAT(index().calls(), ElementsAre("upsert " + std::to_string(id))) << c.name;
    EXPECT_FALSE(db().document_cache.contains(id)) << c.name;
    EXPECT_TRUE(receiver->has_changed()) << c.name;
    EXPECT_EQ(index().rows().at(id).content, c.expected) << c.name;
    // The reply carries what this write stored.
    EXPECT_EQ(written->revision, column(id, "revision")) << c.name;
    // `size` is the byte length of the stored text: 1 for `b`, 3 for `b\nc`.
    EXPECT_EQ(written->size, static_cast<std::int64_t>(c.expected.size())) << c.name;
    EXPECT_EQ(run(db().get_document(id)).value_or("?"), c.expected) << c.name;
  }
}

// Reads until the writer is done, so that reads overlap every write, the last one included.
boost::asio::awaitable<void> read_until(Db& db, EntryId id, const bool* done) {
  while (!*done) (void)co_await db.get_document(id);
}

// `done` is set only after the last write, so the readers keep running across every write.
boost::asio::awaitable<void> write_many(Db& db, EntryId id, int times, bool* done) {
  for (int i = 0; i < times; ++i) (void)co_await db.update_document(id, "v" + std::to_string(i));
  *done = true;
}

// Four readers loop while one writer stores `v0` through `v24`. Whatever order they ran in, the
// cache must not keep an older copy, so the next read returns `v24`.
TEST_F(FacadeTest, ReadsRacingWritesNeverLeaveAnOlderCopyCached) {
  const EntryId id = mkfile("/race.md", "start");
  bool done = false;
  auto scenario = [&]() -> boost::asio::awaitable<int> {
    auto ex = co_await boost::asio::this_coro::executor;
    for (int r = 0; r < 4; ++r) boost::asio::co_spawn(ex, read_until(db(), id, &done), boost::asio::detached);
    boost::asio::co_spawn(ex, write_many(db(), id, 25, &done), boost::asio::detached);
    co_return 0;
  };
  run(scenario());
  // Whatever interleaving happened, the next read sees the last committed write.
  EXPECT_EQ(run(db().get_document(id)).value_or("?"), "v24");
  EXPECT_EQ(content_of(id), "v24");
}

// The text is taken by value so that the detached coroutine owns its copy.
boost::asio::awaitable<void> write_text(Db& db, EntryId id, std::string text) {
  (void)co_await db.update_document(id, std::move(text));
}

// Eight writes overlap while the fake index is set with `slow_early_upserts`. The test requires
// the index row to end equal to the stored content, whichever write finished last.
TEST_F(FacadeTest, OverlappingWritesLeaveTheIndexWithTheLastStoredText) {
  const EntryId id = mkfile("/overlap.md", "start");
  index().slow_early_upserts = 16;
  auto scenario = [&]() -> boost::asio::awaitable<int> {
    auto ex = co_await boost::asio::this_coro::executor;
    for (std::size_t i = 0; i < 8; ++i) {
      boost::asio::co_spawn(ex, write_text(db(), id, "w" + std::to_string(i)), boost::asio::detached);
      // The next write starts once this one has handed its row to the index.
      while (index().calls().size() < i + 1) co_await testing::yield_a_moment();
    }
    co_return 0;
  };
  run(scenario());
  EXPECT_EQ(index().rows().at(id).content, content_of(id));
}

// If the index fails after the store has committed, the call reports the index error and logs it
// once. The commit still stands, the cache entry is still dropped and waiters are still woken.
TEST_F(FacadeTest, ACommittedWriteDropsTheCacheAndWakesWaitersEvenWhenIndexingFails) {
  const EntryId id = mkfile("/a.md", "old");
  ASSERT_TRUE(run(db().get_document(id)).has_value());
  auto receiver = subscribe(id);
  ASSERT_TRUE(receiver.has_value());
  index().fail_next(StoreError::search("disk full"));
  platform::log::ScopedCapture capture("info");
  auto r = run(db().update_document(id, "new"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().to_string(), "search index: disk full");
  EXPECT_EQ(count_of(capture.text(), "error=search index: disk full"), 1U) << capture.text();
  EXPECT_EQ(content_of(id), "new");
  EXPECT_FALSE(db().document_cache.contains(id));
  EXPECT_TRUE(receiver->has_changed());
  EXPECT_EQ(run(db().get_document(id)).value_or("?"), "new");
}

// A conditional update must accept any spelling of the current revision. It must then give a new
// revision and refuse the now-stale one with a mismatch. An unknown id reports not found rather
// than a mismatch.
TEST_F(FacadeTest, ConditionalUpdateComparesTheCanonicalRevision) {
  const EntryId id = mkfile("/a.md", "v0");
  auto upper = [](std::string s) {
    for (auto& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
  };
  auto simple = [](std::string s) {
    std::erase(s, '-');
    return s;
  };
  struct Case {
    const char* name;
    std::function<std::string(const std::string&)> spell;
  };
  const Case cases[] = {
      {"as stored", [](const std::string& r) { return r; }},
      {"upper case", [&](const std::string& r) { return upper(r); }},
      {"braced", [](const std::string& r) { return "{" + r + "}"; }},
      {"urn", [](const std::string& r) { return "urn:uuid:" + r; }},
      {"simple", [&](const std::string& r) { return simple(r); }},
  };
  // `n` gives each case distinct content, `v1` through `v5`, so each success changes the row.
  int n = 0;
  for (const auto& c : cases) {
    const std::string stored = column(id, "revision");
    const std::string content = "v" + std::to_string(++n);
    auto r = run(db().update_document_if_revision(id, content, c.spell(stored)));
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().to_string();
    EXPECT_EQ(content_of(id), content) << c.name;
    EXPECT_NE(r->revision, stored) << c.name;
    EXPECT_EQ(r->revision, column(id, "revision")) << c.name;
    // The same, now stale, revision is refused and the content stays.
    auto again = run(db().update_document_if_revision(id, "stale", c.spell(stored)));
    ASSERT_FALSE(again.has_value()) << c.name;
    EXPECT_EQ(again.error().to_string(), "revision mismatch: file " + std::to_string(id)) << c.name;
    EXPECT_EQ(content_of(id), content) << c.name;
  }
  auto missing = run(db().update_document_if_revision(999, "x", column(id, "revision")));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().to_string(), "not found: file 999");
}

// Every accepted spelling must map to the lowercase hyphenated form, including an upper-case
// `URN:UUID:` prefix and surrounding blanks. Text that is not a full UUID comes back unchanged: a
// missing last digit or an unmatched brace, for example.
TEST(RevisionForm, CanonicalTextOfEverySpelling) {
  const std::string canonical = "1b4e28ba-2fa1-41d2-883f-0016d3cca427";
  const std::pair<const char*, std::string> cases[] = {
      {"hyphenated", canonical},
      {"upper case", "1B4E28BA-2FA1-41D2-883F-0016D3CCA427"},
      {"simple", "1b4e28ba2fa141d2883f0016d3cca427"},
      {"braced", "{1b4e28ba-2fa1-41d2-883f-0016d3cca427}"},
      {"urn", "URN:UUID:1b4e28ba-2fa1-41d2-883f-0016d3cca427"},
      {"blanks around", " 1b4e28ba-2fa1-41d2-883f-0016d3cca427\n"},
  };
  for (const auto& [name, text] : cases) EXPECT_EQ(canonical_revision_text(text), canonical) << name;
  for (const char* other : {"", "not-a-uuid", "1b4e28ba-2fa1-41d2-883f-0016d3cca42", "{1b4e28ba2fa141d2883f0016d3cca427"}) {
    EXPECT_EQ(canonical_revision_text(other), other) << other;
  }
}

// Append puts a line feed before the text unless the document already ends with one. An empty
// document counts as needing one, giving `\nb`. The size column counts bytes: `ü\nö` is 5 in
// UTF-8.
TEST_F(FacadeTest, AppendAddsALineFeedOnlyWhenNeeded) {
  struct Case {
    const char* name;
    std::string before;
    std::string text;
    std::string after;
  };
  const Case cases[] = {
      {"after a letter", "a", "b", "a\nb"},
      {"after a line feed", "a\n", "b", "a\nb"},
      {"into an empty document", "", "b", "\nb"},
      {"multi-byte text", "ü", "ö", "ü\nö"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const EntryId id = mkfile("/append" + std::to_string(++n) + ".md", c.before);
    auto r = run(db().append_document(id, c.text));
    ASSERT_TRUE(r.has_value()) << c.name;
    EXPECT_EQ(content_of(id), c.after) << c.name;
    EXPECT_EQ(column(id, "size"), std::to_string(c.after.size())) << c.name;
  }
}

// An empty append must keep the revision and `modified_at` unchanged and make no index call. It
// must still fail with not found for an unknown id.
TEST_F(FacadeTest, AnEmptyAppendOnlyProvesTheDocumentExists) {
  const EntryId id = mkfile("/a.md", "a");
  const std::string revision = column(id, "revision");
  const std::string modified = column(id, "modified_at");
  index().clear_calls();
  auto r = run(db().append_document(id, ""));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->revision, revision);
  EXPECT_EQ(column(id, "revision"), revision);
  EXPECT_EQ(column(id, "modified_at"), modified);
  EXPECT_TRUE(index().calls().empty());
  auto missing = run(db().append_document(999, ""));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().to_string(), "not found: file 999");
}

// Each case either creates `xy` at the expected path or fails with the expected text; an expected
// value starting with `/` marks success. A failed case must make no index call, and the taken name
// must leave the existing file's content as it was.
TEST_F(FacadeTest, CreateInDirectory) {
  mkdir("/docs");
  const EntryId file = mkfile("/docs/taken.md", "x");
  struct Case {
    const char* name;
    std::string dir;
    std::string file_name;
    std::string expected;  // the new path, or the error's text form
  };
  const Case cases[] = {
      {"root", "/", "a.txt", "/a.txt"},
      {"empty directory text is the root", "", "b.txt", "/b.txt"},
      {"trailing slashes", "/docs//", "c.txt", "/docs/c.txt"},
      {"slash in the name", "/docs", "a/b", "invalid input: name must not contain '/'"},
      {"decimal name", "/docs", "42", "invalid input: name must not be a pure decimal number"},
      {"missing directory", "/missing", "a.txt", "not found: /missing"},
      {"a document as directory", "/docs/taken.md", "a.txt", "not found: /docs/taken.md"},
      {"taken name", "/docs", "taken.md", "duplicate: name already exists in directory"},
      {"relative directory", "docs", "a.txt", "invalid input: path must be absolute (start with /)"},
  };
  for (const auto& c : cases) {
    index().clear_calls();
    auto r = run(db().create_file_in_directory(c.dir, c.file_name, "xy"));
    if (c.expected.starts_with("/")) {
      ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().to_string();
      // The new path must resolve as a file to the returned id, and the reported size must be 2,
      // the length of `xy`.
      EXPECT_EQ(id_at(c.expected, EntryKind::File), r->id) << c.name;
      EXPECT_EQ(r->size, 2) << c.name;
      EXPECT_THAT(index().calls(), ElementsAre("upsert " + std::to_string(r->id))) << c.name;
    } else {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error().to_string(), c.expected) << c.name;
      EXPECT_TRUE(index().calls().empty()) << c.name;
    }
  }
  EXPECT_EQ(content_of(file), "x");
}

// Taking a lock first gives the id a lock entry whose removal can be checked. Deleting must remove
// the row, the index row, the cache entry, the watcher entry and the lock entry, and must close
// the receiver. A second delete reports not found.
TEST_F(FacadeTest, DeleteDropsIndexCacheWatcherAndLock) {
  const EntryId id = mkfile("/a.md", "a");
  ASSERT_TRUE(run(db().get_document(id)).has_value());
  auto receiver = subscribe(id);
  ASSERT_TRUE(receiver.has_value());
  db().document_locks->lock_for(id);
  index().clear_calls();
  ASSERT_TRUE(run(db().delete_document(id)).has_value());
  EXPECT_THAT(index().calls(), ElementsAre("delete " + std::to_string(id)));
  EXPECT_FALSE(exists(id));
  EXPECT_FALSE(db().document_cache.contains(id));
  EXPECT_FALSE(db().document_watchers->contains(id));
  EXPECT_FALSE(db().document_locks->contains(id));
  EXPECT_TRUE(receiver->is_closed());
  auto again = run(db().delete_document(id));
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().to_string(), "not found: file " + std::to_string(id));
}

// The cases run in order on one document, each starting from the path the one before left. `rename
// onto a directory` fails because `/to` exists, and `move under a document` fails because
// `/to/c.md` is a file by then. A success must change the revision, reindex once and drop the
// cache; a failure must change neither the revision nor the index.
TEST_F(FacadeTest, RenameAndMoveReindexAndDropTheCache) {
  mkdir("/to");
  const EntryId id = mkfile("/a.md", "a");
  struct Case {
    const char* name;
    std::function<StoreTask<FileWrite>(Db&)> op;
    std::string expected;  // new path, or error text
  };
  const Case cases[] = {
      {"rename", [&](Db& d) { return d.rename_document(id, "b.md"); }, "/b.md"},
      {"rename to its own name", [&](Db& d) { return d.rename_document(id, "b.md"); }, "/b.md"},
      {"rename to a number", [&](Db& d) { return d.rename_document(id, "12"); },
       "invalid input: name must not be a pure decimal number"},
      {"rename onto a directory", [&](Db& d) { return d.rename_document(id, "to"); },
       "duplicate: name already exists in directory"},
      {"move", [&](Db& d) { return d.move_document_to_directory(id, "/to", "c.md"); }, "/to/c.md"},
      {"move under a document", [&](Db& d) { return d.move_document_to_directory(id, "/to/c.md", "d.md"); },
       "not found: /to/c.md"},
  };
  for (const auto& c : cases) {
    // Each case re-reads the document so that it is cached before the operation.
    ASSERT_TRUE(run(db().get_document(id)).has_value()) << c.name;
    const std::string revision = column(id, "revision");
    index().clear_calls();
    auto r = run(c.op(db()));
    if (c.expected.starts_with("/")) {
      ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().to_string();
      EXPECT_EQ(id_at(c.expected, EntryKind::File), id) << c.name;
      EXPECT_NE(r->revision, revision) << c.name;
      EXPECT_THAT(index().calls(), ElementsAre("upsert " + std::to_string(id))) << c.name;
      EXPECT_FALSE(db().document_cache.contains(id)) << c.name;
    } else {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error().to_string(), c.expected) << c.name;
      EXPECT_EQ(column(id, "revision"), revision) << c.name;
      EXPECT_TRUE(index().calls().empty()) << c.name;
    }
  }
  // The index row must carry the directory and name from the last successful move.
  EXPECT_EQ(index().rows().at(id).dir_path, "/to");
  EXPECT_EQ(index().rows().at(id).name, "c.md");
}

}  // namespace
}  // namespace quillstone::db::testing
