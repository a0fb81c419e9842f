// Connection and Statement: a thin synchronous layer over one libsqlite3 connection.
// A Connection is used by one thread at a time (its pool worker); Statements belong to
// their Connection and must not outlive it. Every failure is a SqlFailure value.
#pragma once

#include "quillstone/src/db/entry_kind.hpp"
#include "quillstone/src/db/sqlite/sql_failure.hpp"
#include "quillstone/src/db/timestamp.hpp"

#include <tl/expected.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

struct sqlite3;
struct sqlite3_stmt;

namespace quillstone::db::sqlite {

// Settings applied to every connection that is opened.
struct ConnectOptions {
  std::string filename;
  bool create_if_missing = true;
  bool foreign_keys = true;
  std::chrono::milliseconds busy_timeout{5000};
};

// Reads "sqlite://PATH" (or "sqlite:PATH") into options; anything else is refused with a
// Configuration failure.
tl::expected<ConnectOptions, SqlFailure> parse_database_url(std::string_view url);

class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  ~Statement();

  // Binding, 1-based positions.
  void bind(int pos, std::int64_t value);
  void bind(int pos, int value) { bind(pos, static_cast<std::int64_t>(value)); }
  void bind(int pos, std::string_view value);
  void bind(int pos, const std::string& value) { bind(pos, std::string_view(value)); }
  void bind(int pos, const char* value) { bind(pos, std::string_view(value)); }
  void bind(int pos, std::nullopt_t);
  void bind(int pos, const std::optional<std::string>& value);

  template <class... Args>
  void bind_all(const Args&... args) {
    int pos = 1;
    (bind(pos++, args), ...);
  }

  // Advances: true when a row is available, false when the statement is done.
  tl::expected<bool, SqlFailure> step();
  // Runs to completion, ignoring rows.
  tl::expected<void, SqlFailure> run();
  // Makes the statement ready to run again (bindings are kept until rebound).
  tl::expected<void, SqlFailure> reset();

  // Column readers, 0-based; each checks the storage class.
  tl::expected<std::int64_t, SqlFailure> get_int(int col) const;
  tl::expected<std::optional<std::int64_t>, SqlFailure> get_opt_int(int col) const;
  tl::expected<std::string, SqlFailure> get_text(int col) const;
  tl::expected<std::optional<std::string>, SqlFailure> get_opt_text(int col) const;
  tl::expected<Timestamp, SqlFailure> get_timestamp(int col) const;
  tl::expected<EntryKind, SqlFailure> get_kind(int col) const;

 private:
  SqlFailure last_failure() const;
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

class Connection {
 public:
  static tl::expected<std::unique_ptr<Connection>, SqlFailure> open(const ConnectOptions& options);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  tl::expected<Statement, SqlFailure> prepare(std::string_view sql);
  // Runs SQL without binds (one or more statements).
  tl::expected<void, SqlFailure> execute_batch(std::string_view sql);

  // Prepares a statement and binds `args` at positions 1, 2, ...
  template <class... Args>
  tl::expected<Statement, SqlFailure> prepare_bound(std::string_view sql, const Args&... args) {
    auto st = prepare(sql);
    if (st) st->bind_all(args...);
    return st;
  }

  // Prepares, binds and runs a statement for its effect; returns the changed-row count.
  template <class... Args>
  tl::expected<std::int64_t, SqlFailure> execute(std::string_view sql, const Args&... args) {
    auto st = prepare_bound(sql, args...);
    if (!st) return tl::unexpected(st.error());
    if (auto r = st->run(); !r) return tl::unexpected(r.error());
    return changes();
  }

  // Prepares, binds and runs a query whose first row's column 0 is an integer; no row is
  // RowNotFound.
  template <class... Args>
  tl::expected<std::int64_t, SqlFailure> query_int(std::string_view sql, const Args&... args) {
    auto st = prepare_bound(sql, args...);
    if (!st) return tl::unexpected(st.error());
    auto has = st->step();
    if (!has) return tl::unexpected(has.error());
    if (!*has) return tl::unexpected(SqlFailure::row_not_found());
    return st->get_int(0);
  }

  std::int64_t changes() const;
  sqlite3* handle() const { return db_; }
  std::chrono::steady_clock::time_point opened_at() const { return opened_at_; }

 private:
  explicit Connection(sqlite3* db) : db_(db), opened_at_(std::chrono::steady_clock::now()) {}
  sqlite3* db_;
  std::chrono::steady_clock::time_point opened_at_;
};

// A transaction begun with BEGIN IMMEDIATE (so a concurrent writer waits for the busy
// time-out instead of failing at once); rolled back unless commit() succeeded.
class Transaction {
 public:
  static tl::expected<Transaction, SqlFailure> begin(Connection& conn);
  Transaction(Transaction&& other) noexcept : conn_(other.conn_) { other.conn_ = nullptr; }
  Transaction(const Transaction&) = delete;
  ~Transaction();
  tl::expected<void, SqlFailure> commit();

 private:
  explicit Transaction(Connection* conn) : conn_(conn) {}
  Connection* conn_;
};

}  // namespace quillstone::db::sqlite
