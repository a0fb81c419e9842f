// JSON views of listing rows, document rows, hits, grep lines, ACL and key rows, and the
// filters by the caller's rights.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/json/writer.hpp"
#include "quillstone-server/src/web/rest/rest.hpp"
#include "quillstone-server/src/web/rest/views.hpp"

namespace quillstone_server::web {
namespace {

using quillstone::db::DirectoryEntry;
using quillstone::db::EntryKind;

DirectoryEntry row(std::int64_t id, EntryKind kind, std::string name) {
  DirectoryEntry r;
  r.id = id;
  r.kind = kind;
  r.name = std::move(name);
  r.created_at = {1, 2};
  r.modified_at = {3, 4};
  r.accessed_at = {5, 6};
  if (kind == EntryKind::File) {
    r.revision = "rev";
    r.size = 7;
  } else {
    r.recursive_file_count = 2;
  }
  return r;
}

struct Hit {
  std::int64_t document_id;
  std::string path;
  std::string snippet;
  float score;
  std::optional<std::uint64_t> line_number;
};

TEST(RestViews, ObjectsAreWrittenInKeyOrder) {
  auto dir = row(2, EntryKind::Dir, "d");
  // Each case builds a JSON value with one of the view functions and compares its sorted
  // serialization, so every expected string lists its keys alphabetically. Listing rows write
  // every key and use null for an absent optional, while meta rows omit description, kind and the
  // recursive count. Timestamps come out as seconds times one billion plus nanoseconds: {5, 6}
  // from row() gives 5 * 1000000000 + 6 = 5000000006.
  auto doc = row(3, EntryKind::File, "f");
  doc.description = "about";
  auto bare = row(4, EntryKind::File, "g");
  // With its size cleared this file row is written by document_meta_rows_json with size_bytes 0,
  // not null. The directory passed beside it is dropped from that output.
  bare.size.reset();
  const struct {
    const char* name;
    boost::json::value value;
    std::string want;
  } cases[] = {
      {"directory row", listing_rows_json({dir}),
       R"([{"accessed_at":5000000006,"created_at":1000000002,"description":null,"id":2,"kind":0,)"
       R"("modified_at":3000000004,"name":"d","recursive_file_count":2,"revision":null,"size_bytes":null}])"},
      {"document row", listing_rows_json({doc}),
       R"([{"accessed_at":5000000006,"created_at":1000000002,"description":"about","id":3,"kind":1,)"
       R"("modified_at":3000000004,"name":"f","recursive_file_count":0,"revision":"rev","size_bytes":7}])"},
      {"meta rows skip directories", document_meta_rows_json({dir, bare}),
       R"([{"accessed_at":5000000006,"created_at":1000000002,"id":4,"modified_at":3000000004,"name":"g",)"
       R"("revision":"rev","size_bytes":0}])"},
      {"meta of directories only", document_meta_rows_json({dir}), "[]"},
      {"hits", search_hits_json(std::vector<Hit>{{9, "/a", "s", 0.1F, 3},
                                                 {10, "/b", "t", std::numeric_limits<float>::infinity(), std::nullopt},
                                                 {11, "/c", "u", std::nanf(""), std::nullopt}}),
       R"([{"document_id":9,"line_number":3,"path":"/a","score":0.10000000149011612,"snippet":"s"},)"
       R"({"document_id":10,"line_number":null,"path":"/b","score":null,"snippet":"t"},)"
       R"({"document_id":11,"line_number":null,"path":"/c","score":null,"snippet":"u"}])"},
      {"grep line", boost::json::value(grep_line_json(4, "x")), R"({"line":4,"text":"x"})"},
      {"acl rows", acl_rows_json({{"team", R"({"admin":false})"}}), R"([{"body":"{\"admin\":false}","name":"team"}])"},
      {"key rows", access_key_rows_json({{"k", "team", "digest"}}), R"([{"acl_name":"team","key":"digest","name":"k"}])"},
  };
  // The case name is streamed into the failure message so a mismatch says which view broke.
  for (const auto& c : cases) EXPECT_EQ(platform::json::serialize_sorted(c.value), c.want) << c.name;
}

TEST(RestViews, FiltersKeepWhatTheCallerMaySee) {
  quillstone::AclContext ctx;
  ctx.name = "narrow";
  ctx.allow_read = {"/a/b/*"};
  const std::vector<DirectoryEntry> root = {row(2, EntryKind::Dir, "a"), row(3, EntryKind::Dir, "z"),
                                            row(4, EntryKind::File, "top.md")};
  auto kept = retain_visible_rows(root, "/", ctx);
  ASSERT_EQ(kept.size(), 1U);
  EXPECT_EQ(kept[0].name, "a");
  kept = retain_visible_rows({row(5, EntryKind::Dir, "b"), row(6, EntryKind::File, "x.md")}, "/a", ctx);
  ASSERT_EQ(kept.size(), 1U);
  EXPECT_EQ(kept[0].name, "b");

  // Hits are judged by full path against the same pattern. "/a/b/d/e.md" passes as well as
  // "/a/b/c.md", so the trailing "*" also matches deeper levels, and the kept hits stay in input
  // order.
  std::vector<Hit> hits = {{1, "/a/b/c.md", "", 1, 1}, {2, "/a/x.md", "", 1, 1}, {3, "/a/b/d/e.md", "", 1, 1}};
  auto readable = retain_readable_hits(hits, ctx);
  ASSERT_EQ(readable.size(), 2U);
  EXPECT_EQ(readable[0].document_id, 1);
  EXPECT_EQ(readable[1].document_id, 3);
}

// The first two body fields are the path and the name. When a path is given it is used and the
// name is not checked, as the "7" case shows. The name rules apply only when there is no path, and
// both missing is its own error.
TEST(RestViews, CreateDirectoryBodyRules) {
  const struct {
    const char* name;
    CreateDirectoryBody body;
    std::string want;  // path, or the error message
    bool ok;
  } cases[] = {
      {"name only", {std::nullopt, "x", std::nullopt, false}, "/x", true},
      {"path wins over invalid name", {"/p", "7", std::nullopt, false}, "/p", true},
      {"path trimmed, slash added", {"  a/b  ", std::nullopt, std::nullopt, false}, "/a/b", true},
      {"doubled slash", {"/a//b", std::nullopt, std::nullopt, false}, "path must not contain empty segment (//)", false},
      {"neither", {std::nullopt, std::nullopt, std::nullopt, false}, "missing path or name", false},
      {"blank name", {std::nullopt, "   ", std::nullopt, false}, "name must not be empty", false},
      {"backslash name", {std::nullopt, "a\\b", std::nullopt, false}, "name must not contain '/'", false},
      {"digit name", {std::nullopt, "7", std::nullopt, false}, "name must not be a pure decimal number", false},
      {"climb", {"/a/../..", std::nullopt, std::nullopt, false}, "path escapes above root (..)", false},
  };
  // On success the normalised path is compared, otherwise the error message, so one expected
  // string serves both kinds of case.
  for (const auto& c : cases) {
    auto got = validate_create_directory_body(c.body);
    ASSERT_EQ(got.has_value(), c.ok) << c.name;
    EXPECT_EQ(c.ok ? *got : got.error().message, c.want) << c.name;
  }
}

// location_header_value percent-encodes the newline and DEL bytes. It leaves the tab, spaces,
// UTF-8 bytes and an existing "%20" as they are, so nothing is encoded twice.
// blank_if_only_newlines empties text made only of CR and LF and keeps anything else whole.
TEST(RestViews, SmallHelpers) {
  EXPECT_EQ(location_header_value("/api/doc/a\nb\x7F\tc\xC3\xA9"), "/api/doc/a%0Ab%7F\tc\xC3\xA9");
  EXPECT_EQ(location_header_value("/api/doc/a b%20"), "/api/doc/a b%20");
  EXPECT_EQ(blank_if_only_newlines("\r\n\r\n"), "");
  EXPECT_EQ(blank_if_only_newlines("a\n\n"), "a\n\n");
  EXPECT_EQ(blank_if_only_newlines(""), "");
}

}  // namespace
}  // namespace quillstone_server::web
