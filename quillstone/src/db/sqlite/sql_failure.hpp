// SqlFailure: a failure of the SQL layer (the connection, the pool, a statement or the
// decoding of a row) before it is converted into a StoreError by the mappings of
// sql_error.hpp. Plain data; any thread.
#pragma once

#include <string>

namespace quillstone::db::sqlite {

struct SqlFailure {
  enum class Kind {
    Database,      // reported by SQLite: `code` is the extended result code
    PoolTimedOut,  // no connection became free within the acquire time-out
    PoolClosed,    // the pool shut down before the request ran
    RowNotFound,   // a query that requires one row found none
    ColumnDecode,  // a column could not be read as its type: `code` is the column index
    Configuration, // the database URL or the connection settings were refused
    Other,
  };

  Kind kind = Kind::Other;
  int code = 0;
  std::string message;

  static SqlFailure database(int code, std::string message) { return {Kind::Database, code, std::move(message)}; }
  static SqlFailure row_not_found() { return {Kind::RowNotFound, 0, {}}; }
  static SqlFailure decode(int column, std::string message) { return {Kind::ColumnDecode, column, std::move(message)}; }
  static SqlFailure other(std::string message) { return {Kind::Other, 0, std::move(message)}; }

  bool is_database() const { return kind == Kind::Database; }
  // SQLITE_CONSTRAINT_UNIQUE (2067) or SQLITE_CONSTRAINT_PRIMARYKEY (1555).
  bool is_unique_violation() const { return kind == Kind::Database && (code == 2067 || code == 1555); }
  // The layer's one-line description, e.g.
  // "error returned from database: (code: 2067) UNIQUE constraint failed: acls.name".
  std::string description() const;
};

}  // namespace quillstone::db::sqlite
