/*
 * Parses the command line with CLI11 into either a Cli or a CliExit, and picks the configuration
 * path, where a non-blank environment value beats the command line.
 */
#include "quillstone-server/src/main/cli.hpp"

#include <iostream>

#include <CLI/CLI.hpp>

#include "platform/text/trim.hpp"
#include "platform/text/utf8.hpp"

namespace quillstone_server {

std::variant<Cli, CliExit> parse_command_line(int argc, const char* const* argv) {
  Cli cli;
  CLI::App app{"HTTP server (REST + JSON-RPC) for quillstone", "quillstone-server"};
  app.add_option("-c,--config", cli.config, "Path to the TOML configuration file")
      ->type_name("CONFIG")
      ->capture_default_str();
  app.set_version_flag("-V,--version", std::string("quillstone-server ") + QUILL_VERSION);
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string("error: ") + e.what() +
           "\n\nUsage: quillstone-server [OPTIONS]\n\nFor more information, try '--help'.\n";
  });
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e, std::cout, std::cerr);
    // Help and version requests also arrive as a ParseError, with exit code 0; every nonzero code
    // becomes 2.
    return CliExit{code == 0 ? 0 : 2};
  }
  return cli;
}

std::string choose_config_path(const Cli& cli, const char* environment_value) {
  // The environment value wins even over an explicit -c; an unset or blank value falls back to
  // cli.config.
  if (environment_value != nullptr) {
    const std::string text = platform::text::to_utf8_lossy(environment_value);
    const auto trimmed = platform::text::trim(text);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return cli.config;
}

}  // namespace quillstone_server
