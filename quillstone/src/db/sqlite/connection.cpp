/*
 * Wraps the SQLite C API in Connection, Statement and Transaction and turns result codes into
 * SqlFailure values. Connection::open sets up a handle. prepare returns a Statement that owns its
 * sqlite3_stmt and finalizes it when destroyed. The typed getters check each column's storage
 * class before reading and return decode failures for NULL or mismatched values.
 * Transaction::begin issues BEGIN IMMEDIATE, and its destructor issues ROLLBACK unless commit
 * succeeded.
 */
#include "quillstone/src/db/sqlite/connection.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

namespace quillstone::db::sqlite {
namespace {

SqlFailure failure_of(sqlite3* db, int rc) {
  // With a handle, the extended code and message come from the connection's last error; without
  // one, as when open allocates nothing, the generic text for rc is used.
  const int code = db ? sqlite3_extended_errcode(db) : rc;
  const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return SqlFailure::database(code, msg ? msg : sqlite3_errstr(rc));
}

// Names a storage class for mismatch messages; any other value, including SQLITE_NULL, reads NULL.
std::string_view storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "INTEGER";
    case SQLITE_FLOAT: return "REAL";
    case SQLITE_TEXT: return "TEXT";
    case SQLITE_BLOB: return "BLOB";
    default: return "NULL";
  }
}

// For example, get_text on an INTEGER column yields, for that column, "type `String` (as SQL type
// `TEXT`) is not compatible with SQL type `INTEGER`".
SqlFailure mismatch(int col, std::string_view type_name, std::string_view want, int found) {
  return SqlFailure::decode(
      col, fmt::format("mismatched types; type `{}` (as SQL type `{}`) is not compatible with SQL type `{}`",
                       type_name, want, storage_class_name(found)));
}

SqlFailure unexpected_null(int col) {
  return SqlFailure::decode(col, "unexpected null; try decoding as an optional value");
}

}  // namespace

tl::expected<ConnectOptions, SqlFailure> parse_database_url(std::string_view url) {
  std::string_view rest;
  if (url.starts_with("sqlite://")) {
    rest = url.substr(9);
  } else if (url.starts_with("sqlite:")) {
    rest = url.substr(7);
  } else {
    return tl::unexpected(SqlFailure{SqlFailure::Kind::Configuration, 0,
                                     fmt::format("unsupported database URL (expected sqlite://PATH): {}", url)});
  }
  if (rest.empty()) {
    return tl::unexpected(SqlFailure{SqlFailure::Kind::Configuration, 0, "database URL names no file"});
  }
  // The name reaches sqlite3_open_v2 as a C string, where a NUL would silently cut it short.
  if (rest.find('\0') != std::string_view::npos) {
    return tl::unexpected(SqlFailure{SqlFailure::Kind::Configuration, 0, "database URL holds a NUL byte"});
  }
  ConnectOptions options;
  options.filename = std::string(rest);
  return options;
}

// Nulling the source's statement keeps both destructors from finalizing the same handle.
Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) { other.stmt_ = nullptr; }

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

void Statement::bind(int pos, std::int64_t value) { sqlite3_bind_int64(stmt_, pos, value); }

void Statement::bind(int pos, std::string_view value) {
  // An empty view may have a null data pointer; SQLite would bind NULL for it.
  static const char kEmpty[] = "";
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may end right after the call;
  // parameter positions start at 1.
  sqlite3_bind_text64(stmt_, pos, value.empty() ? kEmpty : value.data(), value.size(), SQLITE_TRANSIENT,
                      SQLITE_UTF8);
}

void Statement::bind(int pos, std::nullopt_t) { sqlite3_bind_null(stmt_, pos); }

void Statement::bind(int pos, const std::optional<std::string>& value) {
  if (value) {
    bind(pos, std::string_view(*value));
  } else {
    bind(pos, std::nullopt);
  }
}

// Reports the connection's most recent error for callers that did not get one from step.
SqlFailure Statement::last_failure() const { return failure_of(db_, sqlite3_errcode(db_)); }

tl::expected<bool, SqlFailure> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  // true means one row is ready to read; false means the statement finished.
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return tl::unexpected(failure_of(db_, rc));
}

// Steps until done and discards any rows; the first failure stops it.
tl::expected<void, SqlFailure> Statement::run() {
  while (true) {
    auto r = step();
    if (!r) return tl::unexpected(r.error());
    if (!*r) return {};
  }
}

tl::expected<void, SqlFailure> Statement::reset() {
  // Rewinds the statement so it can be stepped again; the current bindings stay.
  sqlite3_reset(stmt_);
  return {};
}

// Column indexes start at 0, unlike bind positions. Only INTEGER is accepted: a REAL or TEXT value
// is reported as a mismatch rather than converted.
tl::expected<std::int64_t, SqlFailure> Statement::get_int(int col) const {
  const int type = sqlite3_column_type(stmt_, col);
  if (type == SQLITE_NULL) return tl::unexpected(unexpected_null(col));
  if (type != SQLITE_INTEGER) return tl::unexpected(mismatch(col, "i64", "INTEGER", type));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, col));
}

tl::expected<std::optional<std::int64_t>, SqlFailure> Statement::get_opt_int(int col) const {
  // NULL becomes an empty optional; any other type still goes through get_int's checks.
  if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::optional<std::int64_t>{};
  auto v = get_int(col);
  if (!v) return tl::unexpected(v.error());
  return std::optional<std::int64_t>{*v};
}

tl::expected<std::string, SqlFailure> Statement::get_text(int col) const {
  const int type = sqlite3_column_type(stmt_, col);
  if (type == SQLITE_NULL) return tl::unexpected(unexpected_null(col));
  if (type != SQLITE_TEXT) return tl::unexpected(mismatch(col, "String", "TEXT", type));
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  const int n = sqlite3_column_bytes(stmt_, col);
  // The length comes from sqlite3_column_bytes, so embedded NUL bytes are kept.
  return std::string(p ? p : "", static_cast<size_t>(n));
}

tl::expected<std::optional<std::string>, SqlFailure> Statement::get_opt_text(int col) const {
  if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::optional<std::string>{};
  auto v = get_text(col);
  if (!v) return tl::unexpected(v.error());
  return std::optional<std::string>{std::move(*v)};
}

tl::expected<Timestamp, SqlFailure> Statement::get_timestamp(int col) const {
  const int type = sqlite3_column_type(stmt_, col);
  if (type == SQLITE_NULL) return tl::unexpected(unexpected_null(col));
  if (type != SQLITE_INTEGER) return tl::unexpected(mismatch(col, "Timestamp", "INTEGER", type));
  // Stored as integer nanoseconds. from_nanos may still refuse the value, and its text becomes a
  // decode failure for the column.
  auto ts = Timestamp::from_nanos(sqlite3_column_int64(stmt_, col));
  if (!ts) return tl::unexpected(SqlFailure::decode(col, ts.error()));
  return *ts;
}

tl::expected<EntryKind, SqlFailure> Statement::get_kind(int col) const {
  const int type = sqlite3_column_type(stmt_, col);
  if (type == SQLITE_NULL) return tl::unexpected(unexpected_null(col));
  if (type != SQLITE_INTEGER) return tl::unexpected(mismatch(col, kEntryKindTypeName, "INTEGER", type));
  // Any integer that entry_kind_from_int does not accept becomes a decode failure for this column.
  auto kind = entry_kind_from_int(sqlite3_column_int64(stmt_, col));
  if (!kind) return tl::unexpected(SqlFailure::decode(col, kind.error()));
  return *kind;
}

tl::expected<std::unique_ptr<Connection>, SqlFailure> Connection::open(const ConnectOptions& options) {
  sqlite3* db = nullptr;
  // NOMUTEX opens the connection without SQLite's per-connection mutex, so one Connection must not
  // be used by two threads at once.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (options.create_if_missing) flags |= SQLITE_OPEN_CREATE;
  const int rc = sqlite3_open_v2(options.filename.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    SqlFailure f = failure_of(db, rc);
    // sqlite3_open_v2 can return a handle even when it fails; it is closed here, and closing a
    // null handle is harmless.
    sqlite3_close_v2(db);
    return tl::unexpected(std::move(f));
  }
  // From here the Connection owns the handle, so an early return below closes it through the
  // destructor.
  std::unique_ptr<Connection> conn(new Connection(db));
  // Extended codes make failure_of report specific results such as SQLITE_CONSTRAINT_UNIQUE rather
  // than the base SQLITE_CONSTRAINT.
  sqlite3_extended_result_codes(db, 1);
  // A locked database is retried for up to this many milliseconds before a call fails with
  // SQLITE_BUSY.
  sqlite3_busy_timeout(db, static_cast<int>(options.busy_timeout.count()));
  if (options.foreign_keys) {
    // SQLite enforces foreign keys only when each connection turns them on, so this runs per
    // connection.
    if (auto r = conn->execute_batch("PRAGMA foreign_keys = ON"); !r) return tl::unexpected(r.error());
  }
  return conn;
}

Connection::~Connection() { sqlite3_close_v2(db_); }

tl::expected<Statement, SqlFailure> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // Only the first statement in sql is compiled; with no tail pointer, any text after it is
  // ignored.
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    if (stmt) sqlite3_finalize(stmt);
    return tl::unexpected(failure_of(db_, rc));
  }
  return Statement(db_, stmt);
}

tl::expected<void, SqlFailure> Connection::execute_batch(std::string_view sql) {
  std::string text(sql);
  // Copied so sqlite3_exec gets NUL-terminated text; it runs every statement in it, in order.
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return tl::unexpected(failure_of(db_, rc));
  return {};
}

// Rows changed by the most recent INSERT, UPDATE or DELETE on this connection.
std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

tl::expected<Transaction, SqlFailure> Transaction::begin(Connection& conn) {
  // IMMEDIATE takes the write lock at once, so a busy database fails here, after the busy timeout,
  // rather than at the first write.
  if (auto r = conn.execute_batch("BEGIN IMMEDIATE"); !r) return tl::unexpected(r.error());
  return Transaction(&conn);
}

Transaction::~Transaction() {
  // A failed ROLLBACK is ignored here; a committed transaction has conn_ null and does nothing.
  if (conn_) (void)conn_->execute_batch("ROLLBACK");
}

tl::expected<void, SqlFailure> Transaction::commit() {
  auto r = conn_->execute_batch("COMMIT");
  if (!r) return r;  // the destructor rolls back
  // conn_ is cleared only after a successful COMMIT, so a failed commit is still rolled back by
  // the destructor.
  conn_ = nullptr;
  return {};
}

}  // namespace quillstone::db::sqlite
