// Path resolution, entry paths and ensure_directory_path, including a race of several
// requests creating the same directories at once.
#include "quillstone/src/db/sqlite/tests/store_fixture.hpp"
#include "platform/log/logger.hpp"

#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <future>
#include <set>

namespace quillstone::db::sqlite::testing {
namespace {

TEST_F(StoreTest, ResolvePathCases) {
  const EntryId docs = mkdir("/docs");
  const EntryId a = mkfile("/docs/a", "x");
  // The name holds a quote, a control byte, a space and a two-byte character, to show names are
  // matched as raw bytes.
  const EntryId odd = mkfile("/docs/q\"uote\x01 \xC3\xA9", "y");

  struct Case {
    std::string name;
    std::string path;
    std::optional<EntryKind> kind;
    tl::expected<EntryId, StoreError> expected;
  };
  // Root resolves as any kind or as a directory, but not as a file. Outer whitespace and a doubled
  // leading slash are tolerated, while an empty segment inside the path is refused. Lookups are
  // case-sensitive, and a path below a document is not found with the full path.
  const std::vector<Case> cases = {
      {"root_any", "/", std::nullopt, kRootId},
      {"root_dir", "/", EntryKind::Dir, kRootId},
      {"root_file", "/", EntryKind::File, tl::unexpected(StoreError::not_found("entry /"))},
      {"dir", "/docs", EntryKind::Dir, docs},
      {"doc_any", " //docs/a ", std::nullopt, a},
      {"doc_as_dir", "/docs/a", EntryKind::Dir, tl::unexpected(StoreError::not_found("/docs/a"))},
      {"missing", "/docs/b", std::nullopt, tl::unexpected(StoreError::not_found("/docs/b"))},
      {"case_matters", "/Docs", std::nullopt, tl::unexpected(StoreError::not_found("/Docs"))},
      {"below_doc", "/docs/a/x", std::nullopt, tl::unexpected(StoreError::not_found("/docs/a/x"))},
      {"odd_name", "/docs/q\"uote\x01 \xC3\xA9", EntryKind::File, odd},
      {"empty_segment", " /docs//a", std::nullopt, tl::unexpected(StoreError::invalid_input("empty path segment"))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(store().resolve_path(c.path, c.kind)), c.expected) << c.name;
  }
}

TEST_F(StoreTest, EntryPathsAndParentPaths) {
  const EntryId top = mkfile("/top.md", "");
  // The comma operator runs mkdir first, then passes the file path to mkfile.
  const EntryId deep = mkfile((mkdir("/a/b"), "/a/b/c.md"), "");
  const EntryId dir = *run(store().resolve_path("/a/b", EntryKind::Dir));

  EXPECT_EQ(run(store().canonical_path(kRootId)).value(), "/");
  EXPECT_EQ(run(store().canonical_path(top)).value(), "/top.md");
  EXPECT_EQ(run(store().canonical_path(deep)).value(), "/a/b/c.md");
  // An unknown id is reported as "entry 999".
  EXPECT_EQ(run(store().canonical_path(999)).error(), StoreError::not_found("entry 999"));

  EXPECT_EQ(run(store().parent_dir_path_for_file(top)).value(), "/");
  EXPECT_EQ(run(store().parent_dir_path_for_file(deep)).value(), "/a/b");
  // Passing a directory to the file-only method gives not_found as a file.
  EXPECT_EQ(run(store().parent_dir_path_for_file(dir)).error(), StoreError::not_found("file " + std::to_string(dir)));
}

TEST_F(StoreTest, EnsureDirectoryPathCreatesOnlyWhatIsMissing) {
  auto c = run(store().ensure_directory_path("/a/b/c"));
  ASSERT_TRUE(c.has_value()) << c.error().to_string();
  auto rows = raw().rows("SELECT name, parent_id, description, content, size, revision, "
                         "created_at = modified_at AND modified_at = accessed_at FROM entries WHERE id > 1 ORDER BY id");
  ASSERT_EQ(rows.size(), 3u);
  const std::vector<std::string> names = {"a", "b", "c"};
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i][0], names[i]);
    // Ids follow creation order, so each directory's parent is the one made before it: a (id 2)
    // under root (1), b (3) under 2, c (4) under 3. For i = 2 the formula gives 2 + 2 - 1 = 3.
    EXPECT_EQ(rows[i][1], std::to_string(i == 0 ? 1 : 2 + i - 1));
    // Columns 2 to 5 are description, content, size and revision, all NULL for created
    // directories.
    for (int col = 2; col <= 5; ++col) EXPECT_EQ(rows[i][col], std::nullopt) << names[i] << " col " << col;
    EXPECT_EQ(rows[i][6], "1");
  }
  // A second call returns the same result and creates nothing: the table still holds only root
  // plus three.
  EXPECT_EQ(run(store().ensure_directory_path("/a/b/c")), c);
  EXPECT_EQ(raw().integer("SELECT COUNT(*) FROM entries"), 4);
  EXPECT_EQ(run(store().ensure_directory_path("/")).value(), kRootId);

  mkfile("/a/doc.md", "");
  EXPECT_EQ(run(store().ensure_directory_path("/a/doc.md/c")).error(),
            StoreError::invalid_input("ensure_directory_path: path segment names an existing file (doc.md)"));
  // Only the kind is checked for a relative path.
  EXPECT_EQ(run(store().ensure_directory_path("a/b")).error().kind, StoreErrorKind::InvalidInput);
}

TEST_F(StoreTest, EnsureDirectoryPathRacingItselfAgrees) {
  // Many requests on a multi-threaded context create the same chain at once; every one
  // must get the same directory, and each directory must exist once.
  boost::asio::thread_pool pool(4);
  // Each round uses a fresh path prefix, so its chain starts from nothing.
  constexpr int kRounds = 4;
  for (int round = 0; round < kRounds; ++round) {
    const std::string path = "/race" + std::to_string(round) + "/x/y/z";
    std::vector<std::future<tl::expected<EntryId, StoreError>>> results;
    for (int i = 0; i < 16; ++i) {
      // Sixteen calls per round are spawned at once on four threads.
      results.push_back(boost::asio::co_spawn(pool, store().ensure_directory_path(path), boost::asio::use_future));
    }
    std::set<EntryId> ids;
    for (auto& f : results) {
      auto r = f.get();
      ASSERT_TRUE(r.has_value()) << path << ": " << r.error().to_string();
      ids.insert(*r);
    }
    // One distinct id means every call agreed on the leaf.
    EXPECT_EQ(ids.size(), 1u) << path;
    EXPECT_EQ(run(store().resolve_path(path, EntryKind::Dir)).value(), *ids.begin()) << path;
  }
  pool.join();
  // Four directories per round (raceN, x, y, z) times four rounds, so none was created twice.
  EXPECT_EQ(raw().integer("SELECT COUNT(*) FROM entries WHERE kind = 0 AND id > 1"), 4 * kRounds);
}

}  // namespace
}  // namespace quillstone::db::sqlite::testing

namespace quillstone::db::sqlite::testing {
namespace {

TEST_F(StoreTest, ControlCharactersInNamesCannotForgeLogLines) {
  // The name holds a newline, a fake log level and a terminal escape sequence.
  const std::string name = "evil\nERROR forged\x1b[31m";
  mkdir("/" + name);
  // Capture starts after the mkdir, so only the failing call's logging is seen.
  platform::log::ScopedCapture capture("info");
  auto r = run(store().list_directory("/" + name + "/missing"));
  ASSERT_FALSE(r.has_value());
  const auto lines = capture.lines();
  // A single line means the newline in the name did not split the entry.
  ASSERT_EQ(lines.size(), 1u) << capture.text();
  EXPECT_EQ(lines[0].find('\x1b'), std::string::npos) << lines[0];
  // The newline is written as the two characters backslash and n.
  EXPECT_NE(lines[0].find("list_directory{dir_path=/evil\\nERROR forged"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace quillstone::db::sqlite::testing
