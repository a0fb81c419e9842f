/*
 * Turns a database URL into a ready SQLite storage. The URL is parsed into connection options,
 * which are forced to create a missing file and to enforce foreign keys, and a pool of at most
 * five connections is built over them. One pooled call opens the file, and a second runs
 * schema::init_schema, whose counts of dropped or digested access keys are logged as span events
 * before the pool is handed to SqliteStorage. access_key_digest gives the lowercase hex SHA-256 of
 * a key text.
 */
#include "quillstone/src/db/sqlite/schema.hpp"
#include "quillstone/src/db/sqlite/store_impl.hpp"

#include <openssl/evp.h>

namespace quillstone::db::sqlite {

// Each digest byte becomes two hex characters, high nibble first, so a 32-byte SHA-256 digest
// gives 64 characters; len is set by EVP_Digest, and if it stays 0 the result is empty.
std::string access_key_digest(std::string_view key) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(key.data(), key.size(), digest, &len, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0f]);
  }
  return out;
}

StoreTask<SqliteStorage> sqlite_storage_connect(std::string db_uri) {
  OpSpan span("sqlite_storage_connect", {{"db_uri", display(db_uri)}});
  auto options = parse_database_url(db_uri);
  if (!options) {
    span.error(StoreError::invalid_input(options.error().message));
    co_return tl::unexpected(StoreError::invalid_input(options.error().message));
  }
  PoolOptions pool_options;
  pool_options.connect = std::move(*options);
  pool_options.connect.create_if_missing = true;
  pool_options.connect.foreign_keys = true;
  pool_options.max_connections = 5;
  auto pool = std::make_shared<ConnectionPool>(std::move(pool_options));

  // Taking one connection opens (or creates) the file; it stays in the pool.
  auto opened = co_await run_on(pool, [](Connection&) -> Sync<bool> { return true; });
  // A failure to open the file ends here, before the schema step runs.
  if (!opened) co_return span.done<SqliteStorage>(tl::unexpected(opened.error()));

  auto report = co_await run_on(pool, [](Connection& conn) { return schema::init_schema(conn); });
  if (!report) co_return span.done<SqliteStorage>(tl::unexpected(report.error()));
  if (report->dropped_access_keys > 0) {
    span.event(platform::log::Level::Warn, "dropped the access keys of an older access_keys layout without key names",
                           {{"dropped_keys", report->dropped_access_keys}});
  }
  if (report->hashed_access_keys > 0) {
    span.event(platform::log::Level::Info, "replaced stored access key texts by their digests",
                           {{"hashed_keys", report->hashed_access_keys}});
  }
  co_return SqliteStorage(std::move(pool));
}

}  // namespace quillstone::db::sqlite
