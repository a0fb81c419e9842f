// Copy of documents and directory trees by path over a real store.
#include "quillstone/src/db/mod/tests/db_fixture.hpp"
#include "quillstone/src/db/ops/copy.hpp"

#include <gmock/gmock.h>

#include <map>

namespace quillstone::db::ops {
namespace {

using testing::DbTest;

// CopyTest compares whole subtrees as flat maps, so one assertion checks every entry a copy made,
// including empty directories, instead of probing single paths.
class CopyTest : public DbTest {
 protected:
  // Every entry below `root` as relative path -> content ("<dir>" for directories).
  std::map<std::string, std::string> tree(const std::string& root) {
    std::map<std::string, std::string> out;
    // Keys start with "/" because walk joins each name onto an empty prefix, so /src/sub/b.md
    // appears under tree("/src") as "/sub/b.md" and trees rooted at different places can be
    // compared directly.
    walk(root, "", out);
    return out;
  }

 private:
  // Depth-first walk: `dir` is the absolute path handed to storage, while `rel` is the key prefix
  // relative to the root passed to tree().
  void walk(const std::string& dir, const std::string& rel, std::map<std::string, std::string>& out) {
    auto rows = run(db().storage.list_directory(dir));
    // A failed listing contributes nothing, so tree() of a path that does not exist is an empty
    // map rather than a test failure.
    if (!rows) return;
    for (const auto& row : *rows) {
      const std::string child = join_child_path(dir, row.name);
      const std::string child_rel = rel + "/" + row.name;
      // Directories get the "<dir>" marker and are then descended into, which keeps empty
      // directories visible in the map.
      if (row.kind == EntryKind::Dir) {
        out[child_rel] = "<dir>";
        walk(child, child_rel, out);
      } else {
        // Documents map to their stored content, so a copy only compares equal if its text was
        // copied too.
        out[child_rel] = content_of(row.id);
      }
    }
  }
};

// The cases run in order against one store, so later rows see the copies made by earlier ones; the
// error rows must leave no copy behind.
TEST_F(CopyTest, Documents) {
  const EntryId src = mkfile("/a/doc.md", "text");
  const EntryId target = mkfile("/b/existing.md", "old");
  // A non-content column is set on the target so the final check can show that copying onto an
  // existing document keeps that row's description.
  raw().exec("UPDATE entries SET description = 'kept' WHERE id = " + std::to_string(target));
  mkdir("/into");
  struct Case {
    const char* name;
    std::string src;
    std::string dst;
    std::string lands_at;  // path of the copy, or the error text
  };
  // Rows whose expectation starts with "/" expect success. The self-copy rows show that a doubled
  // leading slash, a trailing slash and surrounding blanks all name the same entry, so each is
  // refused as a copy onto itself.
  const Case cases[] = {
      {"into an existing directory", "/a/doc.md", "/into", "/into/doc.md"},
      {"to a missing path under missing directories", "/a/doc.md", "/x/y/copy.md", "/x/y/copy.md"},
      {"onto an existing document", "/a/doc.md", "/b/existing.md", "/b/existing.md"},
      {"into its own directory", "/a/doc.md", "/a", "invalid input: cp: cannot copy a file onto itself"},
      {"onto itself with a trailing slash", "/a/doc.md", "/a/doc.md/", "invalid input: cp: cannot copy a file onto itself"},
      {"onto itself spelled differently", "//a/doc.md", " /a/doc.md", "invalid input: cp: cannot copy a file onto itself"},
      {"an empty name inside a path", "/a/doc.md", "/a//doc.md", "invalid input: empty path segment"},
      {"onto itself with blanks", "/a/doc.md", "  /a/doc.md ", "invalid input: cp: cannot copy a file onto itself"},
      {"onto a directory name", "/a/doc.md", "/into/doc.md/..", "invalid input: name must not be '.' or '..'"},
      {"the root as source", "/", "/into", "invalid input: cp: invalid source path"},
      {"slashes only", "///", "/into", "invalid input: cp: invalid source path"},
      {"the root spelled with blanks", " / ", "/into", "invalid input: cp: invalid source path"},
      {"a missing source", "/nope.md", "/into", "not found: /nope.md"},
      {"a relative destination", "/a/doc.md", "into", "invalid input: path must be absolute (start with /)"},
  };
  for (const auto& c : cases) {
    // Non-recursive is enough here because every source in this table is a document.
    auto r = run(cp(db(), c.src, c.dst, false));
    // On success the copy must exist as a file at the expected path and hold the source's text
    // "text".
    if (c.lands_at.starts_with("/")) {
      ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().to_string();
      auto copy = id_at(c.lands_at, EntryKind::File);
      ASSERT_TRUE(copy.has_value()) << c.name;
      EXPECT_EQ(content_of(*copy), "text") << c.name;
    } else {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error().to_string(), c.lands_at) << c.name;
    }
  }
  // Copying onto /b/existing.md replaced its content but not its description, and the source
  // document is left untouched.
  EXPECT_EQ(column(target, "description"), "kept");
  EXPECT_EQ(content_of(src), "text");
}

TEST_F(CopyTest, Trees) {
  mkfile("/src/a.md", "A");
  mkfile("/src/sub/b.md", "B");
  mkfile("/src/sub/deeper/c.md", "C");
  mkdir("/src/empty");
  mkfile("/dest/already.md", "D");
  const std::map<std::string, std::string> source = {
      {"/a.md", "A"},        {"/empty", "<dir>"},          {"/sub", "<dir>"},
      {"/sub/b.md", "B"},    {"/sub/deeper", "<dir>"},     {"/sub/deeper/c.md", "C"},
  };
  // The source snapshot is checked first, so each later comparison against `source` starts from
  // this known six-entry tree.
  ASSERT_EQ(tree("/src"), source);

  // To a missing path: the path is created and receives the contents directly.
  ASSERT_TRUE(run(cp(db(), "/src/", "/fresh/copy", true)).has_value());
  // Equality with `source` shows that no extra "src" level was added, and that the trailing slash
  // on the source path did not stop the copy.
  EXPECT_EQ(tree("/fresh/copy"), source);

  // Into an existing directory: it lands inside under its own name, merging.
  ASSERT_TRUE(run(cp(db(), "/src", "/dest", true)).has_value());
  auto merged = tree("/dest");
  EXPECT_EQ(merged.at("/already.md"), "D");
  EXPECT_EQ(merged.at("/src/sub/deeper/c.md"), "C");
  EXPECT_EQ(merged.at("/src/empty"), "<dir>");
  // `source` has six entries; /dest also holds already.md and the new /src directory itself, so 6
  // + 2 = 8.
  EXPECT_EQ(merged.size(), source.size() + 2);

  // A sibling whose name extends the source's name is not inside it.
  ASSERT_TRUE(run(cp(db(), "/src/sub", "/src/subway", true)).has_value());
  EXPECT_EQ(tree("/src/subway").at("/deeper/c.md"), "C");
  // Apart from the four new subway entries, /src is unchanged. /src/subway was not refused as a
  // copy into /src/sub merely because its name starts with "sub".
  EXPECT_EQ(tree("/src"), [&] {
    auto t = source;
    t["/subway"] = "<dir>";
    t["/subway/b.md"] = "B";
    t["/subway/deeper"] = "<dir>";
    t["/subway/deeper/c.md"] = "C";
    return t;
  }());
}

// Each refused recursive copy is checked for its error text and also for leaving the whole store
// untouched.
TEST_F(CopyTest, TreeRefusals) {
  mkfile("/a/d/x.md", "x");
  mkfile("/a/y.md", "y");
  mkfile("/blocked", "a document in the way");
  struct Case {
    const char* name;
    std::string src;
    std::string dst;
    bool recursive;
    std::string error;
  };
  // Shared expected text for every case in which the destination is the source or lies inside it.
  const std::string into_itself = "invalid input: cp: cannot copy a directory into itself";
  // The "/a//" row shows the error names the source with its trailing slashes removed. The
  // new-path rows show the refusal comes before any missing destination directories are made.
  const Case cases[] = {
      {"without recursive", "/a//", "/elsewhere", false, "invalid input: cp: /a: is a directory (use -r)"},
      {"onto its own path", "/a", "/a", true, into_itself},
      {"to its own parent", "/a/d", "/a", true, into_itself},
      {"into a subdirectory", "/a", "/a/d", true, into_itself},
      {"into a subdirectory, source with a doubled slash", "//a", "/a/d", true, into_itself},
      {"into a subdirectory, source with blanks", "  /a ", "/a/d", true, into_itself},
      {"to a new path below itself", "/a", "/a/new/deeper", true, into_itself},
      {"to a new path below itself, with blanks", "/a", " /a/new ", true, into_itself},
      {"onto a document in the way", "/a", "/blocked/a", true,
       "invalid input: ensure_directory_path: path segment names an existing file (blocked)"},
  };
  // The snapshot of the entire store is taken once, so every case is compared with the same
  // starting state. The final case proves that even the intermediate directory step creates
  // nothing when a document blocks the path.
  const auto before = tree("/");
  for (const auto& c : cases) {
    auto r = run(cp(db(), c.src, c.dst, c.recursive));
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().to_string(), c.error) << c.name;
    EXPECT_EQ(tree("/"), before) << c.name << ": nothing is created";
  }
}

}  // namespace
}  // namespace quillstone::db::ops
