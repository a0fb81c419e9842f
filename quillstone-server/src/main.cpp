// Process entry of quillstone-server. Start-up proper lives in src/main.
#include <CLI/CLI.hpp>

#include <iostream>
#include <string>

int main(int argc, char** argv) {
  CLI::App app{"quillstone-server"};
  std::string config = "/etc/quillstone/config.toml";
  app.add_option("-c,--config", config, "Path to the TOML configuration file");
  app.set_version_flag("-V,--version", std::string("quillstone-server ") + QUILL_VERSION);
  CLI11_PARSE(app, argc, argv);
  std::cout << "quillstone-server: configuration " << config << "\n";
  return 0;
}
