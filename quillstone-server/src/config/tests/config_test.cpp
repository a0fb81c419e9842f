/*
 * Exercises the TOML configuration loader in two ways: load_config on real temporary files and
 * parse_config on text in memory. The cases cover defaults for omitted keys and sections,
 * equivalent TOML forms that must map to one record, refused shapes, syntax errors and duplicate
 * definitions, and files that cannot be read. Shape and syntax refusals come back as InvalidInput,
 * while unreadable files come back as Io. Most cases are table-driven, and each case carries a
 * name so that a failing assertion says which input broke.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillstone-server/src/config/config.hpp"
#include "quillstone-server/src/testing/temp_dir.hpp"

namespace quillstone_server::config {
namespace {

using quillstone::StoreErrorKind;
using testing::TempDir;

// The smallest accepted file holds only the four required [server] keys, so timeout and
// authenticate keep their defaults. Other cases append text to it, so an appended key lands inside
// [server] until a new table header appears.
constexpr std::string_view kMinimal =
    "[server]\n"
    "listen = \"127.0.0.1:8080\"\n"
    "database_path = \"var/q.db\"\n"
    "index_dir = \"var/index\"\n"
    "workers = 2\n";

// Compares only the reason at the end of an error message. The size check short-circuits before
// substr, so a tail longer than the text gives false instead of a start past the end: "ab" against
// "xyz" is simply false.
bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

TEST(LoadConfig, MinimalFileTakesDefaults) {
  TempDir dir;
  auto path = dir.write("config.toml", kMinimal);
  auto config = load_config(path.string());
  // On failure the error's debug string is streamed into the assertion, so the output shows why
  // the file was refused.
  ASSERT_TRUE(config) << config.error().debug_string();
  EXPECT_EQ(config->server.listen, "127.0.0.1:8080");
  EXPECT_EQ(config->server.database_path, "var/q.db");
  EXPECT_EQ(config->server.index_dir, "var/index");
  EXPECT_EQ(config->server.workers, 2u);
  EXPECT_EQ(config->server.timeout, 3600u);
  EXPECT_FALSE(config->server.authenticate);
  // Sections absent from the file leave their optionals empty rather than holding default-valued
  // sections.
  EXPECT_FALSE(config->mcp);
  EXPECT_FALSE(config->oidc);
}

TEST(LoadConfig, SectionDefaultsAndZeroTimes) {
  // The appended "timeout = 0" lands in [server] because it comes before the [mcp] header. A bare
  // [mcp] header creates that section with every default, while [oidc] also needs its required
  // key.
  auto config = parse_config("c.toml", std::string(kMinimal) +
                                           "timeout = 0\n[mcp]\n[oidc]\nkey = \"keys.json\"\n"
                                           "refresh = 0\nretry = 0\ntimeout = 0\n");
  ASSERT_TRUE(config) << config.error().debug_string();
  // The loader keeps zero exactly as written and substitutes no minimum.
  EXPECT_EQ(config->server.timeout, 0u);
  ASSERT_TRUE(config->mcp);
  EXPECT_FALSE(config->mcp->listen);
  EXPECT_FALSE(config->mcp->server_help);
  EXPECT_FALSE(config->mcp->authenticate);
  EXPECT_FALSE(config->mcp->full);
  ASSERT_TRUE(config->oidc);
  EXPECT_EQ(config->oidc->key, "keys.json");
  EXPECT_EQ(config->oidc->header, "X-JWT-Assertion");
  EXPECT_EQ(config->oidc->groups_field, "groups");
  EXPECT_EQ(config->oidc->refresh, 0u);
  EXPECT_EQ(config->oidc->retry, 0u);
  EXPECT_EQ(config->oidc->timeout, 0u);
  EXPECT_FALSE(config->oidc->group_name_prefix);

  // A second parse without the time keys shows that the defaults apply only when a key is absent,
  // not when it is zero.
  auto defaults = parse_config("c.toml", std::string(kMinimal) + "[oidc]\nkey = \"k\"\n");
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->oidc->refresh, 3600u);
  EXPECT_EQ(defaults->oidc->retry, 10u);
  EXPECT_EQ(defaults->oidc->timeout, 10u);
}

// Tables, inline tables, arrays in field order and sections in any order are one shape.
TEST(LoadConfig, EquivalentForms) {
  struct Case {
    std::string name;
    std::string text;
  };
  // Each case spells one configuration differently. In array form, elements fill fields in
  // declaration order. The server array gives listen, database_path, index_dir, workers 2, timeout
  // 3600 and authenticate true, and its seventh element is accepted and dropped. The mcp array
  // gives listen, authenticate false, server_help and full true.
  const std::vector<Case> cases = {
      {"inline table",
       "mcp = { listen = \"127.0.0.1:9\", full = true }\n"
       "server = { listen = \"127.0.0.1:8080\", database_path = \"var/q.db\", "
       "index_dir = \"var/index\", workers = 2, authenticate = true }\n"},
      {"arrays",
       "server = [\"127.0.0.1:8080\", \"var/q.db\", \"var/index\", 2, 3600, true, \"ignored\"]\n"
       "mcp = [\"127.0.0.1:9\", false, \"help.txt\", true]\n"},
      {"sections reordered",
       "[mcp]\nfull = true\nlisten = \"127.0.0.1:9\"\n"
       "[server]\nauthenticate = true\nworkers = 2\nindex_dir = \"var/index\"\n"
       "database_path = \"var/q.db\"\nlisten = \"127.0.0.1:8080\"\n"},
  };
  // Only fields set the same way by all three forms are checked; server_help, set only by the
  // array form, is left out.
  for (const auto& c : cases) {
    auto config = parse_config("c.toml", c.text);
    ASSERT_TRUE(config) << c.name << ": " << config.error().debug_string();
    EXPECT_EQ(config->server.listen, "127.0.0.1:8080") << c.name;
    EXPECT_EQ(config->server.database_path, "var/q.db") << c.name;
    EXPECT_EQ(config->server.index_dir, "var/index") << c.name;
    EXPECT_EQ(config->server.workers, 2u) << c.name;
    EXPECT_EQ(config->server.timeout, 3600u) << c.name;
    EXPECT_TRUE(config->server.authenticate) << c.name;
    ASSERT_TRUE(config->mcp) << c.name;
    EXPECT_EQ(config->mcp->listen, "127.0.0.1:9") << c.name;
    EXPECT_TRUE(config->mcp->full) << c.name;
  }
}

TEST(LoadConfig, RefusedShapes) {
  // Cases that append one bad key build on kMinimal, so they fail on that key and not on a missing
  // required field.
  const std::string server = std::string(kMinimal);
  struct Case {
    std::string name;
    std::string text;
    std::string tail;  // the end of the message
  };
  // Missing fields are reported one at a time in field order: with only workers present, listen is
  // the one named. An unknown key lists the allowed names of its own section. Range errors name
  // the target width: 4294967296 is one past the u32 maximum of 4294967295. In the last case the
  // unknown key in [mcp] is met before [server]'s missing fields, so it is what gets reported.
  const std::vector<Case> cases = {
      {"empty file", "", "missing field `server`"},
      {"no workers",
       "[server]\nlisten = \"a:1\"\ndatabase_path = \"d\"\nindex_dir = \"i\"\n",
       "missing field `workers`"},
      {"first missing in field order", "[server]\nworkers = 1\n", "missing field `listen`"},
      {"unknown server key", server + "port = 8080\n",
       "unknown field `port`, expected one of `listen`, `database_path`, `index_dir`, "
       "`workers`, `timeout`, `authenticate`"},
      {"key names are case-sensitive",
       "[server]\nListen = \"a:1\"\n",
       "unknown field `Listen`, expected one of `listen`, `database_path`, `index_dir`, "
       "`workers`, `timeout`, `authenticate`"},
      {"unknown section", server + "[extra]\n",
       "unknown field `extra`, expected one of `server`, `mcp`, `oidc`"},
      {"unknown top-level key", "port = 1\n" + server,
       "unknown field `port`, expected one of `server`, `mcp`, `oidc`"},
      {"unknown mcp key", server + "[mcp]\nhelp = \"x\"\n",
       "unknown field `help`, expected one of `listen`, `authenticate`, `server_help`, `full`"},
      {"unknown oidc key", server + "[oidc]\nkey = \"k\"\nprefix = \"x\"\n",
       "unknown field `prefix`, expected one of `key`, `header`, `groups_field`, `refresh`, "
       "`retry`, `timeout`, `group_name_prefix`"},
      {"oidc without key", server + "[oidc]\nheader = \"X-A\"\n", "missing field `key`"},
      {"workers negative", "[server]\nworkers = -1\n", "invalid value: integer `-1`, expected u32"},
      {"workers too large", "[server]\nworkers = 4294967296\n",
       "invalid value: integer `4294967296`, expected u32"},
      {"timeout negative", server + "timeout = -5\n", "invalid value: integer `-5`, expected u64"},
      {"timeout string", server + "timeout = \"60\"\n",
       "invalid type: string \"60\", expected u64"},
      {"timeout float", server + "timeout = 1.5\n",
       "invalid type: floating point `1.5`, expected u64"},
      {"authenticate string", server + "authenticate = \"yes\"\n",
       "invalid type: string \"yes\", expected a boolean"},
      {"listen number", "[server]\nlisten = 8080\n", "invalid type: integer `8080`, expected a string"},
      {"path number", "[server]\ndatabase_path = 1\n",
       "invalid type: integer `1`, expected path string"},
      {"section number", "server = 5\n", "invalid type: integer `5`, expected struct ServerSection"},
      {"section string", "mcp = \"x\"\n" + server,
       "invalid type: string \"x\", expected struct McpSection"},
      {"server array too short", "server = [\"a:1\", \"d\"]\n",
       "invalid length 2, expected struct ServerSection with 6 elements"},
      {"oidc array empty", "oidc = []\n" + server,
       "invalid length 0, expected struct OidcSection with 7 elements"},
      {"array element type", "server = [\"a:1\", \"d\", \"i\", \"two\"]\n",
       "invalid type: string \"two\", expected u32"},
      {"keys in file order", "[mcp]\nbogus = 1\n[server]\n",
       "unknown field `bogus`, expected one of `listen`, `authenticate`, `server_help`, `full`"},
  };
  for (const auto& c : cases) {
    auto config = parse_config("/etc/q.toml", c.text);
    ASSERT_FALSE(config) << c.name;
    EXPECT_EQ(config.error().kind, StoreErrorKind::InvalidInput) << c.name;
    const std::string& message = config.error().message;
    // The path given to parse_config must appear verbatim after "config ", with the position
    // report following at once.
    EXPECT_EQ(message.rfind("config /etc/q.toml: TOML parse error at line ", 0), 0u)
        << c.name << ": " << message;
    EXPECT_TRUE(ends_with(message, c.tail)) << c.name << ": " << message;
  }
}

TEST(LoadConfig, SyntaxErrorsAndRedefinitions) {
  // Duplicate keys, a reopened table, and a dotted key over an existing string are each refused
  // rather than merged or overwritten. Only the common prefix is checked, not the reason.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"key twice", std::string(kMinimal) + "workers = 3\n"},
      {"table twice", std::string(kMinimal) + "[server]\n"},
      {"dotted redefinition", std::string(kMinimal) + "[mcp]\nlisten = \"a\"\nlisten.x = 1\n"},
      {"bad syntax", "[server\n"},
  };
  for (const auto& [name, text] : cases) {
    auto config = parse_config("c.toml", text);
    ASSERT_FALSE(config) << name;
    EXPECT_EQ(config.error().kind, StoreErrorKind::InvalidInput) << name;
    EXPECT_EQ(config.error().message.rfind("config c.toml: TOML parse error at line ", 0), 0u)
        << name << ": " << config.error().message;
  }
}

TEST(LoadConfig, PositionReportPointsAtTheKey) {
  auto config = parse_config("c.toml", std::string(kMinimal) + "port = 8080\n");
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error().message,
            "config c.toml: TOML parse error at line 6, column 1\n"
            "  |\n"
            "6 | port = 8080\n"
            "  | ^^^^\n"
            "unknown field `port`, expected one of `listen`, `database_path`, `index_dir`, "
            "`workers`, `timeout`, `authenticate`");

  auto value = parse_config("c.toml", "[server]\nworkers = -1\n");
  ASSERT_FALSE(value);
  // For a bad value the carets cover the value instead: "workers = " is ten characters long, so -1
  // starts at column 11.
  EXPECT_EQ(value.error().message,
            "config c.toml: TOML parse error at line 2, column 11\n"
            "  |\n"
            "2 | workers = -1\n"
            "  |           ^^\n"
            "invalid value: integer `-1`, expected u32");
}

TEST(LoadConfig, UnreadableFiles) {
  TempDir dir;
  const auto missing = (dir / "missing.toml").string();
  // A lone byte 0xE9 followed by a newline is not a valid UTF-8 sequence, so this file opens and
  // reads but is still refused.
  const auto not_utf8 = dir.write("latin1.toml", "# caf\xe9\n").string();
  struct Case {
    std::string name;
    std::string path;
    std::string message;
  };
  // Each unreadable file maps to Io with the exact message: the OS text and errno number for the
  // missing file and the directory, and the UTF-8 reason for the bad bytes.
  const std::vector<Case> cases = {
      {"missing", missing, "config " + missing + ": No such file or directory (os error 2)"},
      {"directory", dir.path().string(),
       "config " + dir.path().string() + ": Is a directory (os error 21)"},
      {"not UTF-8", not_utf8, "config " + not_utf8 + ": stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    auto config = load_config(c.path);
    ASSERT_FALSE(config) << c.name;
    EXPECT_EQ(config.error().kind, StoreErrorKind::Io) << c.name;
    EXPECT_EQ(config.error().message, c.message) << c.name;
  }
}

}  // namespace
}  // namespace quillstone_server::config
