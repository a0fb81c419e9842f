// The files of the built web UI, compiled into the binary as data by the build step in
// cmake/embed_ui.cmake (which writes the definition of embedded_ui_files()). A build without
// Node has no files at all.
//
// Immutable static data for the life of the process; safe from any thread.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace quillstone_server::embedded_ui {

struct EmbeddedFile {
  std::string_view path;   // relative to the UI root, "/" between names: "assets/index-x.js"
  std::string_view bytes;  // the file's content, stored plain
};

// Every built file, ordered by path.
std::span<const EmbeddedFile> embedded_ui_files();

}  // namespace quillstone_server::embedded_ui
