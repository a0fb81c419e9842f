// Opens the server's database handle: the database facade over the document store at
// "sqlite://" + database_path (schema created or migrated), the search index at index_dir
// and a document cache of kDocumentCacheCapacity documents.
#pragma once

#include <memory>

#include <boost/asio/awaitable.hpp>
#include <tl/expected.hpp>

#include "quillstone-server/src/config/config.hpp"
#include "quillstone-server/src/web/app_state.hpp"
#include "quillstone/src/store_error.hpp"

namespace quillstone_server {

inline constexpr std::size_t kDocumentCacheCapacity = 256;

boost::asio::awaitable<tl::expected<std::shared_ptr<DbHandle>, quillstone::StoreError>> open_database(
    const config::ServerSection& server);

}  // namespace quillstone_server
