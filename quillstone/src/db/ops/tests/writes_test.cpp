// Writes by path: put, create, append, append-if-not-contains and say over a real store.
#include "quillstone/src/db/mod/tests/db_fixture.hpp"
#include "quillstone/src/db/ops/say.hpp"
#include "quillstone/src/db/ops/write_by_path.hpp"

#include <boost/asio/detached.hpp>
#include <gmock/gmock.h>

namespace quillstone::db::ops {
namespace {

using testing::DbTest;

// Collapses a write result to "ok" or its error text, so outcomes can be matched by prefix.
std::string text_of(const tl::expected<FileWrite, StoreError>& r) { return r ? "ok" : r.error().to_string(); }

class WritesTest : public DbTest {};

// The cases share /a/b/c.md and run in order, so each expected content follows from the writes
// before it.
TEST_F(WritesTest, Put) {
  mkdir("/dir");
  struct Case {
    const char* name;
    std::string path;
    std::string content;
    bool force;
    std::function<std::optional<std::string>()> revision;
    std::string outcome;
    std::string content_after;  // the stored content at the path afterwards
  };
  auto none = [] { return std::optional<std::string>(); };
  // Evaluated at call time, so it yields the revision left by the previous case. It dereferences
  // id_at and is only used once the document exists.
  auto current = [this] { return std::optional<std::string>(column(*id_at("/a/b/c.md"), "revision")); };
  // Accepting an upper-cased revision shows the revision comparison ignores case.
  auto upper_current = [&] {
    auto r = *current();
    for (auto& ch : r) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return std::optional<std::string>(r);
  };
  // A wrong revision fails even with force set. A revision on a missing path is "not found", yet
  // its directories are made first. A directory at the path is a duplicate even with force.
  const Case cases[] = {
      {"creates directories and the document", "/a/b/c.md", "v1", false, none, "ok", "v1"},
      {"again without force", "/a/b/c.md", "v2", false, none, "duplicate: name already exists in directory", "v1"},
      {"with force replaces", "/a/b/c.md", "v2", true, none, "ok", "v2"},
      {"with the current revision", "/a/b/c.md", "v3", false, current, "ok", "v3"},
      {"with the current revision in upper case", "/a/b/c.md", "v4", false, upper_current, "ok", "v4"},
      {"with another revision", "/a/b/c.md", "v5", true, [] { return std::optional<std::string>("x"); },
       "revision mismatch: file ", "v4"},
      {"force on a missing path creates", "/a/new.md", "", true, none, "ok", ""},
      {"revision on a missing path", "/m/n/o.md", "x", false, [] { return std::optional<std::string>("x"); },
       "not found: /m/n/o.md", ""},
      {"onto a directory", "/dir", "x", false, none, "duplicate: name already exists in directory", ""},
      {"onto a directory with force", "/dir", "x", true, none, "duplicate: name already exists in directory", ""},
      {"the root", "/", "x", false, none, "invalid input: path must name an entry under root (not / alone)", ""},
      {"under a document", "/a/b/c.md/d.md", "x", false, none,
       "invalid input: ensure_directory_path: path segment names an existing file (c.md)", ""},
      {"a decimal name", "/a/12", "x", false, none, "invalid input: name must not be a pure decimal number", ""},
  };
  for (const auto& c : cases) {
    // The revision callback runs just before each write, never when the table is built.
    auto r = run(put_document_by_path(db(), c.path, c.content, c.force, c.revision()));
    EXPECT_THAT(text_of(r), ::testing::StartsWith(c.outcome)) << c.name;
    if (r) {
      // The reply's revision must match the stored column, and the path must resolve to the
      // returned id.
      EXPECT_EQ(r->revision, column(r->id, "revision")) << c.name << ": the reply carries the write's revision";
      EXPECT_EQ(id_at(c.path, EntryKind::File), r->id) << c.name;
    }
    // Content is checked whenever a document exists at the path, so failed writes are shown to
    // leave the earlier content in place.
    if (auto id = id_at(c.path, EntryKind::File)) {
      EXPECT_EQ(content_of(*id), c.content_after) << c.name;
    }
  }
  EXPECT_TRUE(id_at("/m/n", EntryKind::Dir).has_value()) << "directories made before a failure stay";
}

// Without force, an existing document is a duplicate even when the right revision is given. A
// brace-wrapped revision is accepted. The "not found" text echoes the path as written, blanks
// included, while a missing parent reports only the parent.
TEST_F(WritesTest, Create) {
  const EntryId existing = mkfile("/d/a.md", "old");
  mkdir("/d/sub");
  const std::string revision = column(existing, "revision");
  struct Case {
    const char* name;
    std::string path;
    bool force;
    std::optional<std::string> revision;
    std::string outcome;
  };
  const Case cases[] = {
      {"an existing document", "/d/a.md", false, std::nullopt, "duplicate: name already exists in directory"},
      {"an existing document with a revision", "/d/a.md", false, revision,
       "duplicate: name already exists in directory"},
      {"force with a stale revision", "/d/a.md", true, std::string("stale"), "revision mismatch: file "},
      {"force with the revision", "/d/a.md", true, "{" + revision + "}", "ok"},
      {"force", "/d/a.md", true, std::nullopt, "ok"},
      {"missing with a revision", " /d/b.md ", false, std::string("r"), "not found:  /d/b.md "},
      {"missing parent", "/nope/b.md", false, std::nullopt, "not found: /nope"},
      {"onto a directory", "/d/sub", false, std::nullopt, "duplicate: name already exists in directory"},
      {"new", "/d/b.md", false, std::nullopt, "ok"},
      {"the root", "/", true, std::nullopt, "invalid input: path must name an entry under root (not / alone)"},
  };
  for (const auto& c : cases) {
    auto r = run(create_document_at_path(db(), c.path, "new", c.force, c.revision));
    EXPECT_THAT(text_of(r), ::testing::StartsWith(c.outcome)) << c.name;
    // A forced replacement keeps the existing entry's id instead of creating a new one.
    if (r && c.path == "/d/a.md") {
      EXPECT_EQ(r->id, existing) << c.name;
    }
  }
  // The two successful forced cases leave the text that every case passes.
  EXPECT_EQ(content_of(existing), "new");
  EXPECT_FALSE(id_at("/nope").has_value()) << "create makes no directory";
}

// Appending to an existing document needs force. A line feed goes between old and new text unless
// the old text already ends with one. Empty text is a successful no-op.
TEST_F(WritesTest, AppendByPath) {
  mkdir("/dir");
  struct Case {
    const char* name;
    std::string path;
    std::string text;
    bool force;
    std::string outcome;
    std::string content_after;
  };
  const Case cases[] = {
      {"creates directories and the document", "/x/y/log.md", "a", false, "ok", "a"},
      {"existing without force", "/x/y/log.md", "b", false, "duplicate: name already exists in directory", "a"},
      {"existing with force", "/x/y/log.md", "b", true, "ok", "a\nb"},
      {"after a line feed", "/x/y/nl.md", "a\n", false, "ok", "a\n"},
      {"no doubled line feed", "/x/y/nl.md", "b", true, "ok", "a\nb"},
      {"empty text changes nothing", "/x/y/nl.md", "", true, "ok", "a\nb"},
      {"a directory", "/dir", "a", true, "duplicate: name already exists in directory", ""},
      {"the root", "/", "a", true, "invalid input: path must name an entry under root (not / alone)", ""},
  };
  for (const auto& c : cases) {
    const auto before = id_at(c.path, EntryKind::File);
    // Captured before the call so the empty-text case can show the revision did not move.
    const std::string revision = before ? column(*before, "revision") : "";
    auto r = run(append_document_by_path(db(), c.path, c.text, c.force));
    EXPECT_EQ(text_of(r), c.outcome) << c.name;
    if (auto id = id_at(c.path, EntryKind::File)) {
      EXPECT_EQ(content_of(*id), c.content_after) << c.name;
      if (c.text.empty()) {
        EXPECT_EQ(column(*id, "revision"), revision) << c.name;
      }
    }
  }
  // Appending into an empty document puts a line feed first.
  const EntryId empty = mkfile("/empty.md", "");
  ASSERT_TRUE(run(append_document_by_path(db(), "/empty.md", "t", true)).has_value());
  // The separator rule puts a line feed even in front of text appended to an empty document.
  EXPECT_EQ(content_of(empty), "\nt");
}

// The marker is a plain, case-sensitive substring: "DONE" is found inside "UNDONE". Checks run in
// order: path form first, then the empty marker, then existence, so the empty marker wins over a
// missing document.
TEST_F(WritesTest, AppendIfNotContains) {
  const EntryId id = mkfile("/m.md", "UNDONE");
  mkdir("/dir");
  struct Case {
    const char* name;
    std::string path;
    std::string marker;
    std::string text;
    std::string outcome;  // "appended", "skipped" or the error
  };
  // Empty text is "skipped" even though the marker is absent. Directories and the root count as
  // missing documents.
  const Case cases[] = {
      {"marker inside a longer word", "/m.md", "DONE", "x", "skipped"},
      {"case-sensitive", "/m.md", "done", "done", "appended"},
      {"now present", "/m.md", "done", "done", "skipped"},
      {"empty text", "/m.md", "absent", "", "skipped"},
      {"empty marker", "/m.md", "", "x", "invalid input: append_if_not_contains: marker must be non-empty"},
      {"empty marker on a missing document", "/missing.md", "", "x",
       "invalid input: append_if_not_contains: marker must be non-empty"},
      {"bad path before the marker", "m.md", "", "x", "invalid input: path must be absolute (start with /)"},
      {"missing document", "/missing.md", "m", "x", "not found: /missing.md"},
      {"a directory", "/dir", "m", "x", "not found: /dir"},
      {"the root", "/", "m", "x", "not found: entry /"},
  };
  for (const auto& c : cases) {
    auto r = run(append_if_not_contains_by_path(db(), c.path, c.marker, c.text));
    const std::string got = r ? (r->appended ? "appended" : "skipped") : r.error().to_string();
    EXPECT_EQ(got, c.outcome) << c.name;
    if (r && r->appended) {
      ASSERT_TRUE(r->write.has_value()) << c.name;
      EXPECT_EQ(r->write->revision, column(id, "revision")) << c.name;
    }
  }
  // Only the "case-sensitive" row appended, joined by one line feed.
  EXPECT_EQ(content_of(id), "UNDONE\ndone");
  EXPECT_FALSE(id_at("/missing.md").has_value());
  // An empty text takes no lock.
  const EntryId fresh = mkfile("/fresh.md", "");
  (void)run(append_if_not_contains_by_path(db(), "/fresh.md", "m", ""));
  // No lock entry is recorded for the document when the text to append is empty.
  EXPECT_FALSE(db().document_locks->contains(fresh));
}

// Records whether this attempt appended; an error also counts as not appended.
boost::asio::awaitable<void> conditional_append(Db& db, std::vector<bool>* out) {
  auto r = co_await append_if_not_contains_by_path(db, "/race.md", "MARK", "MARK once");
  out->push_back(r && r->appended);
}

// Both attempts are spawned detached on one executor. The appended text contains the marker, so
// whichever runs second must find it and skip.
TEST_F(WritesTest, TwoConcurrentConditionalAppendsWithOneMarkerAppendOnce) {
  const EntryId id = mkfile("/race.md", "start");
  std::vector<bool> appended;
  auto both = [&]() -> boost::asio::awaitable<int> {
    auto ex = co_await boost::asio::this_coro::executor;
    boost::asio::co_spawn(ex, conditional_append(db(), &appended), boost::asio::detached);
    boost::asio::co_spawn(ex, conditional_append(db(), &appended), boost::asio::detached);
    co_return 0;
  };
  run(both());
  // Two recorded outcomes show both detached appends finished before run returned.
  ASSERT_EQ(appended.size(), 2U);
  EXPECT_EQ(std::count(appended.begin(), appended.end(), true), 1);
  EXPECT_EQ(content_of(id), "start\nMARK once");
}

// Unlike chat_block, say writes a line feed first into an empty document, and "Hello" ends up
// followed by three line feeds before the heading. The speaker is escaped and the message is not.
TEST_F(WritesTest, SayLayouts) {
  struct Case {
    const char* name;
    std::string before;
    std::string from;
    std::string message;
    std::string after;
  };
  const Case cases[] = {
      {"into Hello", "Hello", "ann", "hi", "Hello\n\n\n## ann\n\nhi\n\n"},
      {"after one line feed", "Hello\n", "ann", "hi", "Hello\n\n## ann\n\nhi\n\n"},
      {"after two line feeds", "Hello\n\n", "ann", "hi", "Hello\n\n## ann\n\nhi\n\n"},
      {"into an empty document", "", "ann", "hi", "\n## ann\n\nhi\n\n"},
      {"message line ends trimmed", "", "ann", "hi\r\n\r\n", "\n## ann\n\nhi\n\n"},
      {"message of line feeds", "x\n\n", "ann", "\n\n", "x\n\n## ann\n\n\n\n"},
      {"speaker escaped, message not", "", "a#b\\c", "# title", "\n## a\\#b\\\\c\n\n# title\n\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets its own document, so the layouts do not pile up in one text.
    const std::string path = "/say" + std::to_string(++n) + ".md";
    const EntryId id = mkfile(path, c.before);
    auto r = run(say_document_by_path(db(), path, c.from, c.message));
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().to_string();
    EXPECT_EQ(content_of(id), c.after) << c.name;
    EXPECT_EQ(r->revision, column(id, "revision")) << c.name;
  }
}

TEST_F(WritesTest, SayFailures) {
  mkdir("/dir");
  const std::string missing =
      "invalid input: say_document: document does not exist (create it with append_document or put_document "
      "first): ";
  struct Case {
    const char* name;
    std::string path;
    std::string from;
    std::string error;
  };
  // A bad speaker is reported even for a missing document, so the id is checked before the lookup.
  // A directory counts as a missing document, and the message repeats the path exactly as given.
  const Case cases[] = {
      {"empty speaker", "/missing.md", "", "invalid input: chat id must not be empty"},
      {"speaker with a colon", "/missing.md", "a:b", "invalid input: chat id must not contain ':'"},
      {"speaker with a line feed", "/missing.md", "a\nb", "invalid input: chat id must not contain line breaks"},
      {"missing document, path as written", " /missing.md", "ann", missing + " /missing.md"},
      {"a directory", "/dir", "ann", missing + "/dir"},
      {"malformed path", "missing.md", "ann", "invalid input: path must be absolute (start with /)"},
  };
  for (const auto& c : cases) {
    auto r = run(say_document_by_path(db(), c.path, c.from, "hi"));
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().to_string(), c.error) << c.name;
  }
  // No failed say created the missing document.
  EXPECT_FALSE(id_at("/missing.md").has_value());
}

}  // namespace
}  // namespace quillstone::db::ops
