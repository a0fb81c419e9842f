// Opens the server's database handle: the document store at "sqlite://" + database_path,
// its schema created or migrated. The database facade takes this place once it exists
// (with the index directory and the document cache); callers see only this function.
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
