/*
 * Holds the facade's failure logger and the two ways to build a Db: the constructor, which wraps
 * an already connected store and opened index, and init, which connects the store, opens the index
 * on the blocking pool and then calls that constructor. init runs its body inside db_framed, so a
 * failure in either step is logged once and returned unchanged.
 */
#include "quillstone/src/db/mod/db.hpp"
#include "quillstone/src/db/mod/db_frame.hpp"
#include "quillstone/src/db/search_index/no_search_index.hpp"

#include "platform/async/blocking.hpp"

#include <algorithm>

namespace quillstone::db {

namespace detail {
// The event carries no message. Its only field is `error`, holding the error's text form as a
// display value.
void log_db_failure(const StoreError& error) {
  QLOG_ERROR(kDbTarget, "", {"error", platform::log::display(error.to_string())});
}
}  // namespace detail

// A cache_size of 0 still builds a one-document cache, but with cache_enabled false, so
// get_document never touches it. For example, 0 gives capacity 1 with the cache off, and 5 gives
// capacity 5 with the cache on.
Db::Db(sqlite::SqliteStorage storage_in, std::shared_ptr<search_index::SearchIndex> search_index_in,
       std::uint64_t cache_size)
    : storage(std::move(storage_in)),
      search_index(std::move(search_index_in)),
      document_cache(static_cast<std::size_t>(std::max<std::uint64_t>(1, cache_size))),
      cache_enabled(cache_size != 0),
      document_watchers(std::make_shared<ChangeWatchers>()),
      document_locks(std::make_shared<DocumentLocks>()) {}

StoreTask<std::shared_ptr<Db>> Db::init(std::string db_uri, std::filesystem::path index_path,
                                        std::uint64_t cache_size) {
  // The quoted path is rendered once, before the body runs, because the span's index_path field
  // shows this text.
  const std::string index_path_text = quote_debug(index_path.string());
  auto body = [&]() -> StoreTask<std::shared_ptr<Db>> {
    auto store = co_await sqlite::sqlite_storage_connect(db_uri);
    if (!store) co_return tl::unexpected(store.error());
    // Opening the index touches the file system: keep it off the I/O thread.
    auto index = co_await platform::async::run_blocking([&] { return search_index::search_index_open(index_path); });
    if (!index) co_return tl::unexpected(index.error());  // the store handle is released here
    // The handle takes ownership of both the connected store and the opened index.
    co_return std::make_shared<Db>(std::move(*store), std::move(*index), cache_size);
  };
  auto span = detail::db_span("init", {{"db_uri", db_uri},
                                      {"index_path", platform::log::display(index_path_text)},
                                      {"cache_size", cache_size}});
  co_return co_await detail::db_framed(std::move(span), body());
}

}  // namespace quillstone::db
