#include "quillstone-server/src/main/open_database.hpp"

namespace quillstone_server {

boost::asio::awaitable<tl::expected<std::shared_ptr<DbHandle>, quillstone::StoreError>> open_database(
    const config::ServerSection& server) {
  co_return co_await quillstone::db::Db::init("sqlite://" + server.database_path.string(), server.index_dir,
                                              kDocumentCacheCapacity);
}

}  // namespace quillstone_server
