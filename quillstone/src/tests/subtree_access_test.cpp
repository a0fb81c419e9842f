// Subtree access checks over a real store: every entry below a directory is checked, at its
// old path and at its new one.
#include "quillstone/src/subtree_access.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "quillstone/src/db/sqlite/store.hpp"
#include "quillstone/src/db/sqlite/tests/store_fixture.hpp"

namespace quillstone {
namespace {

using db::sqlite::testing::run_sync;

// The check failed with `error`, or passed where none is expected.
void expect_outcome(const tl::expected<void, StoreError>& r, const std::optional<StoreError>& error,
                    const char* name) {
  // With an expected error the whole StoreError must match, so "read denied" and "write denied"
  // are told apart; otherwise the check must pass.
  if (error) {
    ASSERT_FALSE(r.has_value()) << name;
    EXPECT_EQ(r.error(), *error) << name;
  } else {
    EXPECT_TRUE(r.has_value()) << name << ": " << r.error().to_string();
  }
}

// Each test gets a fresh SQLite store in its own temporary directory, with the tree /p, /p/locked,
// /p/sub, /p/sub/deep and an empty /q, and one file in each directory below /p and in /p itself.
class SubtreeAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto connected = run_sync(db::sqlite::sqlite_storage_connect("sqlite://" + (dir_.path() / "db.sqlite").string()));
    ASSERT_TRUE(connected.has_value()) << connected.error().to_string();
    store_ = std::move(*connected);
    // The directories are listed parents first, so each one's parent already exists when it is
    // created.
    for (const char* d : {"/p", "/p/locked", "/p/sub", "/p/sub/deep", "/q"}) {
      ASSERT_TRUE(run_sync(store_.create_directory(d, std::nullopt, false)).has_value()) << d;
    }
    for (const char* f : {"/p/open.md", "/p/locked/secret.md", "/p/sub/x.md", "/p/sub/deep/y.md"}) {
      ASSERT_TRUE(run_sync(store_.create_file(f, "text")).has_value()) << f;
    }
  }

  // The writer may read and write /p and /q, each directory itself and everything below it, except
  // entries below /p/locked, which it may neither read nor write.
  static AclContext writer() {
    AclContext c;
    c.name = "writer";
    c.allow_read = {"/p", "/p/*", "/q", "/q/*"};
    c.allow_write = {"/p", "/p/*", "/q", "/q/*"};
    c.deny_read = {"/p/locked/*"};
    c.deny_write = {"/p/locked/*"};
    return c;
  }

  db::sqlite::testing::TempDir dir_;
  db::sqlite::SqliteStorage store_;
};

// The test pins this exact order, in which every directory comes before the entries it contains.
TEST_F(SubtreeAccessTest, ListsEveryEntryBelowWithParentsFirst) {
  auto suffixes = run_sync(list_subtree_suffixes(store_, "/p"));
  ASSERT_TRUE(suffixes.has_value()) << suffixes.error().to_string();
  const std::vector<std::string> expected = {"locked", "sub", "open.md", "sub/deep", "sub/x.md",
                                             "sub/deep/y.md", "locked/secret.md"};
  EXPECT_EQ(*suffixes, expected);
}

// Checking /p fails because /p/locked/secret.md lies inside it. Moving /p/sub to /r fails because
// the writer may not write under /r, and moving it below /p/locked puts its entries under the deny
// rule. Without a context or with an admin one even /r passes, and a file or a missing path
// passes, leaving the operation itself to report it.
TEST_F(SubtreeAccessTest, WriteChecksOnOldAndNewPaths) {
  AclContext admin;
  admin.admin = true;
  struct Case {
    const char* name;
    std::optional<AclContext> context;
    std::string path;
    std::optional<std::string> new_path;
    std::optional<StoreError> error;
  };
  const std::vector<Case> cases = {
      {"protected entry inside", writer(), "/p", std::nullopt, StoreError::forbidden("write denied")},
      {"nothing protected inside", writer(), "/p/sub", std::nullopt, std::nullopt},
      {"move to a writable place", writer(), "/p/sub", "/q/sub", std::nullopt},
      {"move where the entries may not go", writer(), "/p/sub", "/r/sub", StoreError::forbidden("write denied")},
      {"move into a protected subtree", writer(), "/p/sub", "/p/locked/sub", StoreError::forbidden("write denied")},
      {"without a context", std::nullopt, "/p", "/r", std::nullopt},
      {"admin", admin, "/p", "/r", std::nullopt},
      {"not a directory", writer(), "/p/open.md", std::nullopt, std::nullopt},
      {"missing", writer(), "/p/none", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    expect_outcome(run_sync(check_subtree_write(c.context, store_, c.path, c.new_path)), c.error, c.name);
  }
}

// This context reads like the writer but may write only /q, everything below it and /z itself, and
// not the entries below /q/sub/deep.
TEST_F(SubtreeAccessTest, CopyReadsTheSourceAndWritesTheTarget) {
  AclContext read_all_write_q = writer();
  read_all_write_q.deny_write.clear();
  read_all_write_q.allow_write = {"/q", "/q/*", "/z"};
  read_all_write_q.deny_write = {"/q/sub/deep/*"};
  struct Case {
    const char* name;
    AclContext context;
    std::string src;
    std::string dst;
    std::optional<StoreError> error;
  };
  // Copying /p reports read denied from the protected file inside the source. /q exists, so /p/sub
  // lands at /q/sub; under read_all_write_q its entry /q/sub/deep/y.md then falls under the deny
  // rule. /z does not exist, so it becomes the copy's root, which the writer may not write; a file
  // as source passes.
  const std::vector<Case> cases = {
      {"unreadable entry inside the source", writer(), "/p", "/q/copy", StoreError::forbidden("read denied")},
      {"readable source into an existing directory", writer(), "/p/sub", "/q", std::nullopt},
      {"copy root not writable", writer(), "/p/sub", "/z", StoreError::forbidden("write denied")},
      {"an entry of the copy protected", read_all_write_q, "/p/sub", "/q", StoreError::forbidden("write denied")},
      {"a document source", writer(), "/p/open.md", "/z", std::nullopt},
  };
  for (const auto& c : cases) {
    expect_outcome(run_sync(check_subtree_copy(c.context, store_, c.src, c.dst)), c.error, c.name);
  }
}

}  // namespace
}  // namespace quillstone
