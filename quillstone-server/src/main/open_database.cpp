#include "quillstone-server/src/main/open_database.hpp"

namespace quillstone_server {

boost::asio::awaitable<tl::expected<std::shared_ptr<DbHandle>, quillstone::StoreError>> open_database(
    const config::ServerSection& server) {
  auto store = co_await quillstone::db::sqlite::sqlite_storage_connect("sqlite://" + server.database_path.string());
  if (!store) co_return tl::unexpected(store.error());
  co_return std::make_shared<DbHandle>(std::move(*store));
}

}  // namespace quillstone_server
