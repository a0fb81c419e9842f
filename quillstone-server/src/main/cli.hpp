// The command line: one option, `-c/--config CONFIG`, besides the parser's help and version
// options. Parsing either yields the configuration path or says how the process ends
// (help or version printed: 0; a usage error printed with the usage line: 2).
#pragma once

#include <string>
#include <variant>

namespace quillstone_server {

inline constexpr const char* kDefaultConfigPath = "/etc/quillstone/config.toml";

struct Cli {
  std::string config = kDefaultConfigPath;
};

// The exit status when parsing ends the process.
struct CliExit {
  int status = 0;
};

// Parses argv; prints help, version and usage errors itself.
std::variant<Cli, CliExit> parse_command_line(int argc, const char* const* argv);

// The configuration path: QUILLSTONE_CONFIG (invalid UTF-8 replaced, trimmed) when it is
// set and not blank, else the command line's value.
std::string choose_config_path(const Cli& cli, const char* environment_value);

}  // namespace quillstone_server
