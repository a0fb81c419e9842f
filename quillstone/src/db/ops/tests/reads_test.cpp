// Path resolution, document records, line views, grep, stat and search hits over a real
// store.
#include "quillstone/src/db/mod/tests/db_fixture.hpp"
#include "quillstone/src/db/ops/document_records.hpp"
#include "quillstone/src/db/ops/grep.hpp"
#include "quillstone/src/db/ops/line_views.hpp"
#include "quillstone/src/db/ops/resolve.hpp"
#include "quillstone/src/db/ops/search_hits.hpp"

#include "platform/log/logger.hpp"

#include <gmock/gmock.h>

namespace quillstone::db::ops {
namespace {

using testing::DbTest;

class ReadsTest : public DbTest {};

// Each path goes through both file resolvers, the directory resolver and the existence check. The
// two file resolvers always agree, while the directory resolver and document_exists_at_path differ
// on directories and the root.
TEST_F(ReadsTest, Resolution) {
  const EntryId dir = mkdir("/d");
  const EntryId doc = mkfile("/d/a.md", "x");
  struct Case {
    const char* path;
    std::string as_file;  // id or error text
    std::string as_dir;
    std::string exists;   // "true", "false" or the error text
  };
  // Ids become strings so that one column can hold either a resolved id or an error text.
  const std::string d = std::to_string(dir), f = std::to_string(doc);
  // The root has no file form, but the directory resolver returns "1" for it. The existence check
  // returns false, not an error, for missing entries and missing parents, and reports errors only
  // for malformed paths.
  const Case cases[] = {
      {"/", "not found: entry /", "1", "false"},
      {"/d", "not found: /d", d, "false"},
      {"/d/a.md", f, "not found: /d/a.md", "true"},
      {"  /d/a.md ", f, "not found: /d/a.md", "true"},
      {"/d/missing.md", "not found: /d/missing.md", "not found: /d/missing.md", "false"},
      {"/nope/a.md", "not found: /nope/a.md", "not found: /nope/a.md", "false"},
      {"/d/", "invalid input: non-root path must not end with /", "invalid input: non-root path must not end with /",
       "invalid input: non-root path must not end with /"},
      {"d/a.md", "invalid input: path must be absolute (start with /)",
       "invalid input: path must be absolute (start with /)", "invalid input: path must be absolute (start with /)"},
  };
  // Collapses a resolver result into the id or the error text so it can be compared with the
  // table.
  auto text = [](const tl::expected<EntryId, StoreError>& r) {
    return r ? std::to_string(*r) : r.error().to_string();
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(run(resolve_file_path(db(), c.path))), c.as_file) << c.path;
    EXPECT_EQ(text(run(resolve_existing_file_path(db(), c.path))), c.as_file) << c.path;
    EXPECT_EQ(text(run(resolve_directory_path(db(), c.path))), c.as_dir) << c.path;
    auto exists = run(document_exists_at_path(db(), c.path));
    // A successful existence check becomes "true" or "false"; a failed one becomes its error text.
    EXPECT_EQ(exists ? (*exists ? "true" : "false") : exists.error().to_string(), c.exists) << c.path;
  }
}

// All four resolvers are given the same missing path; only resolve_directory_path writes an error
// line.
TEST_F(ReadsTest, OnlyTheDirectoryResolverLogsItsFailure) {
  // Capture starts at info level, so an error line from any resolver would be recorded.
  platform::log::ScopedCapture capture("info");
  (void)run(resolve_file_path(db(), "/missing"));
  (void)run(resolve_existing_file_path(db(), "/missing"));
  (void)run(document_exists_at_path(db(), "/missing"));
  // After the three non-directory calls, no error line from this module appears in the captured
  // text.
  EXPECT_EQ(capture.text().find("quillstone::db::ops: error="), std::string::npos) << capture.text();
  (void)run(resolve_directory_path(db(), "/missing"));
  // The logged line names the resolver with its argument, followed by the error kind and the path.
  EXPECT_THAT(capture.text(),
              ::testing::HasSubstr("resolve_directory_path{dir_path=\"/missing\"}: quillstone::db::ops: "
                                   "error=NotFound(\"/missing\")"));
}

// Setting accessed_at to 7 makes the value a read reports distinguishable from the value it
// writes.
TEST_F(ReadsTest, BundleShowsTheAccessTimeFromBeforeItsRead) {
  const EntryId id = mkfile("/a.md", "");
  raw().exec("UPDATE entries SET accessed_at = 7 WHERE id = " + std::to_string(id));
  auto first = run(cat_document_bundle(db(), id));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->content, "");
  EXPECT_EQ(first->meta.size, 0);
  // The first bundle reports 7, the time stored before the read, even though this read moves
  // accessed_at forward.
  EXPECT_EQ(first->meta.accessed_at, (Timestamp{0, 7}));
  const std::string written_by_first = column(id, "accessed_at");
  auto second = run(cat_document_bundle(db(), id));
  ASSERT_TRUE(second.has_value());
  // The second read reports exactly what the first one stored, so each bundle shows the previous
  // read's time. The unchanged revision shows reads do not bump it.
  EXPECT_EQ(second->meta.accessed_at.to_nanos().value_or(0), std::stoll(written_by_first));
  EXPECT_GT(second->meta.accessed_at, first->meta.accessed_at);
  EXPECT_EQ(second->meta.revision, first->meta.revision);

  // Captured after the bundle reads, so any change must come from the metadata calls below.
  const std::string accessed = column(id, "accessed_at");
  auto ref = run(document_ref_by_path(db(), "/a.md"));
  ASSERT_TRUE(ref.has_value());
  EXPECT_EQ(ref->path, "/a.md");
  auto meta = run(get_document_meta(db(), id));
  ASSERT_TRUE(meta.has_value());
  EXPECT_EQ(column(id, "accessed_at"), accessed) << "metadata reads do not move accessed_at";

  // A directory is not a file: calls by id report "file <id>", the call by path reports the path,
  // and the root reports "entry /".
  const EntryId dir = mkdir("/d");
  EXPECT_EQ(run(cat_document_bundle(db(), dir)).error().to_string(), "not found: file " + std::to_string(dir));
  EXPECT_EQ(run(get_document_meta(db(), dir)).error().to_string(), "not found: file " + std::to_string(dir));
  EXPECT_EQ(run(document_ref_by_path(db(), "/d")).error().to_string(), "not found: /d");
  EXPECT_EQ(run(document_ref_by_path(db(), "/")).error().to_string(), "not found: entry /");
}

// The stored text uses CR LF; every view returns LF-joined lines with no trailing line feed.
TEST_F(ReadsTest, LineViewsReadThroughTheFacade) {
  const EntryId id = mkfile("/v.md", "a\r\nb\r\nc\r\n");
  EXPECT_EQ(run(document_head(db(), id, 2)).value_or("?"), "a\nb");
  EXPECT_EQ(run(document_tail(db(), id, TailLines::last(1))).value_or("?"), "c");
  EXPECT_EQ(run(document_tail(db(), id, TailLines::from_line(2))).value_or("?"), "b\nc");
  EXPECT_EQ(run(document_slice(db(), id, 2, 100)).value_or("?"), "b\nc");
  auto wc = run(document_wc(db(), id));
  ASSERT_TRUE(wc.has_value());
  // Nine bytes in three "x\r\n" lines give 3 lines and 3 words; chars is also 9 because the CRs
  // count as characters.
  EXPECT_EQ(*wc, (DocumentCounts{9, 3, 3, 9}));

  // Reset so the check after the loop can tell whether an invalid slice touched the document.
  raw().exec("UPDATE entries SET accessed_at = 7 WHERE id = " + std::to_string(id));
  // A start of 0 and a start past the end are both rejected with the same message.
  for (auto [start, end] : {std::pair<std::uint32_t, std::uint32_t>{0, 3}, {3, 2}}) {
    auto r = run(document_slice(db(), id, start, end));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().to_string(), "invalid input: line range invalid");
  }
  EXPECT_EQ(column(id, "accessed_at"), "7") << "an invalid range reads nothing";
  // An unknown id reports the file id rather than a path.
  EXPECT_EQ(run(document_head(db(), 999, 1)).error().to_string(), "not found: file 999");
}

TEST_F(ReadsTest, GrepAndStat) {
  const EntryId id = mkfile("/g.md", "one\ntwo\nthree\n");
  raw().exec("UPDATE entries SET accessed_at = 7 WHERE id = " + std::to_string(id));
  // The pattern is compiled before anything is read: accessed_at stays 7, and the unknown id 999
  // also gets the regex error rather than "not found".
  auto bad = run(document_grep(db(), id, "(", 0, false));
  ASSERT_FALSE(bad.has_value());
  EXPECT_THAT(bad.error().to_string(), ::testing::StartsWith("invalid input: regex parse error: "));
  EXPECT_EQ(column(id, "accessed_at"), "7");
  auto bad_missing = run(document_grep(db(), 999, "(", 0, false));
  EXPECT_THAT(bad_missing.error().to_string(), ::testing::StartsWith("invalid input: regex parse error: "));

  auto rows = run(document_grep(db(), id, "o", 0, true));
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(*rows, (std::vector<GrepLine>{{3, "three"}}));
  EXPECT_NE(column(id, "accessed_at"), "7");

  raw().exec("UPDATE entries SET accessed_at = 7 WHERE id = " + std::to_string(id));
  auto stat = run(document_stat(db(), id));
  ASSERT_TRUE(stat.has_value());
  EXPECT_EQ(stat->line_count, 3U);
  // "one\ntwo\nthree\n" is 3+1+3+1+5+1 = 14 bytes, and the final line feed adds no fourth line.
  EXPECT_EQ(stat->size_bytes, 14);
  EXPECT_EQ(stat->path, "/g.md");
  // Like the bundle, stat reports the stored time from before its own read and then moves
  // accessed_at.
  EXPECT_EQ(stat->accessed_at, (Timestamp{0, 7}));
  EXPECT_NE(column(id, "accessed_at"), "7");
}

TEST_F(ReadsTest, SearchHitsKeepTheIndexOrderAndSkipVanishedDocuments) {
  const EntryId a = mkfile("/s/a.md", "first deploy");
  const EntryId gone = mkfile("/s/gone.md", "deploy");
  const EntryId c = mkfile("/s/c.md", "line\nline\nthe Deployment");
  const EntryId d = mkfile("/s/d.md", "deploy four");
  // The row is deleted directly, so the scripted index still returns a hit for a document that no
  // longer exists.
  raw().exec("DELETE FROM entries WHERE id = " + std::to_string(gone));
  index().scripted_hits = {{a, 3.0F}, {gone, 2.5F}, {c, 2.0F}, {d, 1.0F}};

  auto hits = run(search_hits(db(), "  deploy notes", std::string("  /s//  "), std::nullopt, 3));
  ASSERT_TRUE(hits.has_value()) << hits.error().to_string();
  ASSERT_EQ(hits->size(), 2U);
  EXPECT_EQ(hits->at(0).document_id, a);
  EXPECT_EQ(hits->at(0).path, "/s/a.md");
  EXPECT_EQ(hits->at(0).line_number, 1U);
  EXPECT_FLOAT_EQ(hits->at(0).score, 3.0F);
  EXPECT_EQ(hits->at(1).document_id, c);
  EXPECT_EQ(hits->at(1).line_number, 3U);
  // The query reaches the index unchanged with its blanks, while the prefix "  /s//  " arrives
  // trimmed to "/s".
  EXPECT_EQ(index().last_query, "  deploy notes");
  EXPECT_EQ(index().last_prefix, "/s");

  // The root, an empty prefix and a blank prefix all reach the index as no prefix; the document
  // filter 5 is passed through.
  for (const char* none : {"/", "", "   "}) {
    (void)run(search_hits(db(), "x", std::string(none), 5, 10));
    EXPECT_EQ(index().last_prefix, std::nullopt) << '"' << none << '"';
    EXPECT_EQ(index().last_doc, 5);
  }
  // A limit of 0 yields an empty list, not an error.
  auto zero = run(search_hits(db(), "deploy", std::nullopt, std::nullopt, 0));
  ASSERT_TRUE(zero.has_value());
  EXPECT_TRUE(zero->empty());
}

}  // namespace
}  // namespace quillstone::db::ops
