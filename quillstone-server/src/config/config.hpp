// The server's configuration: the record that one TOML file becomes, and its strict loader.
//
// load_config reads the file once, checks its shape (allowed sections and keys, required
// keys, value types and ranges) and fills in defaults; the meaning of values (whether an
// address binds, whether a path exists) is judged later by whoever uses them. The records
// are plain values, never changed after loading: copy them to any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "quillstone/src/store_error.hpp"

namespace quillstone_server::config {

// [server]
struct ServerSection {
  std::string listen;
  std::filesystem::path database_path;
  std::filesystem::path index_dir;
  std::uint32_t workers = 0;      // 0: one worker per available processor
  std::uint64_t timeout = 3600;   // seconds; users treat 0 as 1
  bool authenticate = false;
};

// [mcp]
struct McpSection {
  std::optional<std::string> listen;
  bool authenticate = false;
  std::optional<std::filesystem::path> server_help;
  bool full = false;
};

// [oidc]
struct OidcSection {
  std::string key;
  std::string header = "X-JWT-Assertion";
  std::string groups_field = "groups";
  std::uint64_t refresh = 3600;  // seconds; users treat 0 as 1
  std::uint64_t retry = 10;      // seconds; users treat 0 as 1
  std::uint64_t timeout = 10;    // seconds; users treat 0 as 1
  std::optional<std::string> group_name_prefix;
};

struct Config {
  ServerSection server;
  std::optional<McpSection> mcp;
  std::optional<OidcSection> oidc;
};

// Reads and maps the file at `path`. Errors: Io for a file that cannot be read or is not
// UTF-8; InvalidInput for TOML syntax and for the shape checks, the message carrying the
// position report ("TOML parse error at line L, column C", the line, carets, the reason).
// Every message begins "config " + path + ": ".
tl::expected<Config, quillstone::StoreError> load_config(std::string_view path);

// The same mapping over TOML text already in memory; `path` only names the source in
// messages.
tl::expected<Config, quillstone::StoreError> parse_config(std::string_view path,
                                                          std::string_view text);

}  // namespace quillstone_server::config
