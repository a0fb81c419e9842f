// The process entry: logging, command line, configuration path, configuration, the
// store's directories, the runtime with its worker threads, then the start-up sequence
// until it returns. Returns the exit status: 0 after a clean stop (or help and version),
// 1 with "Error: " and the error's debug form on standard error, 2 on a usage error.
// Runs on the main thread before any other thread exists.
#pragma once

#include <cstdint>
#include <filesystem>
#include <tl/expected.hpp>

#include "quillstone-server/src/web/io_error.hpp"

namespace quillstone_server {

int process_main(int argc, const char* const* argv);

// `workers` when not 0, else the processors available to the process (affinity mask and
// control-group quota considered), else 1.
unsigned worker_count(std::uint32_t workers);

// Creates the parent of the database file (when it has one) and the index directory, with
// their missing ancestors.
tl::expected<void, web::IoError> create_store_directories(const std::filesystem::path& database_path,
                                                          const std::filesystem::path& index_dir);

}  // namespace quillstone_server
