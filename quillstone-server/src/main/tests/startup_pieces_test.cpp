/*
 * Tests the startup helpers one at a time: the wait time-out and worker count derived from
 * configured numbers, the choice between the command-line config path and an environment value,
 * creation of the store's folders relative to the working directory, and reading the optional
 * server help file with its exact error texts. Each test runs a table of cases through one helper.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "quillstone-server/src/main/cli.hpp"
#include "quillstone-server/src/main/process_entry.hpp"
#include "quillstone-server/src/main/run.hpp"
#include "quillstone-server/src/testing/temp_dir.hpp"

namespace quillstone_server {
namespace {

using testing::TempDir;

TEST(StartupPieces, WaitTimeoutAndWorkers) {
  // Pairs of configured seconds and expected seconds: zero is raised to one, and other values pass
  // through, so 3600 stays 3600.
  const std::vector<std::pair<std::uint64_t, std::int64_t>> timeouts = {{0, 1}, {1, 1}, {3600, 3600}};
  for (const auto& [configured, seconds] : timeouts) {
    EXPECT_EQ(wait_timeout_from(configured).count(), seconds) << configured;
  }
  EXPECT_EQ(worker_count(3), 3u);
  // For zero only a lower bound of one is checked, because the result is not fixed by the input.
  EXPECT_GE(worker_count(0), 1u);
}

TEST(StartupPieces, ConfigPathFromEnvironment) {
  Cli cli;
  cli.config = "/from/cli.toml";
  struct Case {
    const char* env;
    std::string path;
  };
  // An unset, empty or all-whitespace value falls back to the CLI path. Otherwise the value is
  // trimmed, Unicode spaces included, and a byte that is not valid UTF-8 is replaced rather than
  // passed through.
  const std::vector<Case> cases = {
      {nullptr, "/from/cli.toml"},
      {"", "/from/cli.toml"},
      {" \t\n", "/from/cli.toml"},
      {"  /from/env.toml  ", "/from/env.toml"},
      {"\u00a0/nbsp.toml\u2003", "/nbsp.toml"},
      {"/bad-\xff.toml", "/bad-\xef\xbf\xbd.toml"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_config_path(cli, c.env), c.path) << (c.env ? c.env : "(unset)");
  }
}

TEST(StartupPieces, StoreDirectories) {
  TempDir dir;
  const auto cwd = std::filesystem::current_path();
  // The cases use relative paths, so the test works inside the temporary folder and restores the
  // old working directory at the end.
  std::filesystem::current_path(dir.path());
  struct Case {
    std::string name;
    std::string database;
    std::string index;
    std::vector<std::string> made;
  };
  const std::vector<Case> cases = {
      {"relative with a folder", "data/q.db", "idx/a", {"data", "idx/a"}},
      {"bare file name", "q.db", "idx", {"idx"}},
      {"existing index", "q.db", "idx", {"idx"}},
  };
  for (const auto& c : cases) {
    auto made = create_store_directories(c.database, c.index);
    EXPECT_TRUE(made) << c.name << ": " << made.error().debug_string();
    for (const auto& folder : c.made) EXPECT_TRUE(std::filesystem::is_directory(folder)) << c.name << " " << folder;
  }
  // Only the folders are made; the database file itself is never created.
  EXPECT_FALSE(std::filesystem::exists("q.db"));
  dir.write("file", "x");
  auto blocked = create_store_directories("file/q.db", "idx");
  ASSERT_FALSE(blocked);
  // rfind at position 0 is a starts-with check on the error's debug form.
  EXPECT_EQ(blocked.error().debug_string().rfind("Os { code: ", 0), 0u) << blocked.error().debug_string();
  std::filesystem::current_path(cwd);
}

TEST(StartupPieces, ServerHelpFile) {
  TempDir dir;
  const auto good = dir.write("help.md", "Ask the Rorirozoz.\n");
  const auto latin1 = dir.write("latin1.md", "caf\xe9");
  const auto missing = dir / "none.md";
  EXPECT_EQ(read_server_help(good).value(), "Ask the Rorirozoz.\n");
  struct Case {
    std::filesystem::path path;
    std::string debug;
  };
  const std::vector<Case> cases = {
      {missing, "\"mcp.server_help " + missing.string() + ": No such file or directory (os error 2)\""},
      {latin1, "\"mcp.server_help " + latin1.string() + ": stream did not contain valid UTF-8\""},
  };
  for (const auto& c : cases) {
    auto help = read_server_help(c.path);
    ASSERT_FALSE(help) << c.path;
    EXPECT_EQ(help.error().debug_string(), c.debug);
  }
}

}  // namespace
}  // namespace quillstone_server
