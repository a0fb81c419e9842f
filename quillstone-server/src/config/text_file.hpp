// Reads a whole file that must hold UTF-8 text (settings, key sets, help texts).
// Stateless; safe to call from any thread, but it blocks on the file: keep it off I/O threads.
#pragma once

#include <string>

#include <tl/expected.hpp>

namespace quillstone_server::config {

// The file's bytes, or why they could not be had: "<os message> (os error N)" when
// opening or reading fails, "stream did not contain valid UTF-8" when the bytes are not text.
tl::expected<std::string, std::string> read_utf8_file(const std::string& path);

}  // namespace quillstone_server::config
