// The stand-in index: opening creates the folder and warns once; writes check ids; searches
// find nothing.
#include "quillstone/src/db/search_index/no_search_index.hpp"
#include "quillstone/src/db/sqlite/tests/store_fixture.hpp"

#include "platform/log/logger.hpp"

#include <gmock/gmock.h>

#include <fstream>

namespace quillstone::db::search_index {
namespace {

using sqlite::testing::run_sync;
using sqlite::testing::TempDir;

// The capture at info level sees exactly one line, the warning, even though the open also runs
// inside an Info span. Both missing levels a and b are created.
TEST(NoSearchIndex, OpeningCreatesTheFolderAndWarnsOnce) {
  TempDir dir;
  platform::log::ScopedCapture capture("info");
  auto index = search_index_open(dir.path() / "a" / "b");
  ASSERT_TRUE(index.has_value());
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "a" / "b"));
  const auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_THAT(lines[0], ::testing::HasSubstr("WARN"));
  EXPECT_THAT(lines[0], ::testing::HasSubstr("search index not built"));
}

// A regular file where a parent directory should be makes create_directories fail, which
// search_index_open turns into an Io error.
TEST(NoSearchIndex, AFileInTheWayIsAnIoError) {
  TempDir dir;
  std::ofstream(dir.path() / "file") << "x";
  auto index = search_index_open(dir.path() / "file" / "index");
  ASSERT_FALSE(index.has_value());
  EXPECT_EQ(index.error().kind, StoreErrorKind::Io);
}

TEST(NoSearchIndex, WritesCheckIdsAndSearchesFindNothing) {
  NoSearchIndex index;
  // This is how StoreError::to_string renders the InvalidInput from check_index_file_id for id -3.
  const std::string out_of_range = "invalid input: file id -3 out of range";
  auto text = [](const tl::expected<void, StoreError>& r) { return r ? std::string("ok") : r.error().to_string(); };
  EXPECT_EQ(text(run_sync(index.upsert_file(7, FileIndexRow{"/", "a", "", "x"}))), "ok");
  EXPECT_EQ(text(run_sync(index.upsert_file(-3, FileIndexRow{}))), out_of_range);
  EXPECT_EQ(text(run_sync(index.delete_file(-3))), out_of_range);
  // The valid id 1 comes first, so this shows one bad row still fails the whole batch.
  EXPECT_EQ(text(run_sync(index.upsert_batch({{1, {}}, {-3, {}}}))), out_of_range);
  EXPECT_EQ(text(run_sync(index.replace_all_from_rows({{-3, {}}}))), out_of_range);
  // An empty row list has no ids to reject.
  EXPECT_EQ(text(run_sync(index.replace_all_from_rows({}))), "ok");
  // Even with a prefix and a valid restricting id, the result is an empty list, not an error.
  auto found = run_sync(index.search_scored("x", std::string("/a"), 7));
  ASSERT_TRUE(found.has_value());
  EXPECT_TRUE(found->empty());
  // A negative restricting id is the one search that fails.
  auto negative = run_sync(index.search_scored("x", std::nullopt, -1));
  ASSERT_FALSE(negative.has_value());
  EXPECT_EQ(negative.error().to_string(), "search index: document id must be non-negative for index query");
}

}  // namespace
}  // namespace quillstone::db::search_index
