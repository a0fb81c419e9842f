/*
 * Renders a SqlFailure as one line of text and maps it into a StoreError. description puts the
 * SQLite code in Database text and the column index in ColumnDecode text. The write and delete
 * mappings match database messages by substring and fall back to map_sql_error. map_sql_error
 * picks Duplicate for unique or primary-key violations and Sql for everything else.
 */
#include "quillstone/src/db/sqlite/sql_error.hpp"

#include <fmt/format.h>

namespace quillstone::db::sqlite {

std::string SqlFailure::description() const {
  switch (kind) {
    case Kind::Database:
      return fmt::format("error returned from database: (code: {}) {}", code, message);
    case Kind::PoolTimedOut:
      return "pool timed out while waiting for an open connection";
    case Kind::PoolClosed:
      return "attempted to acquire a connection on a closed pool";
    case Kind::RowNotFound:
      return "no rows returned by a query that expected to return at least one row";
    case Kind::ColumnDecode:
      return fmt::format("error occurred while decoding column {}: {}", code, message);
    case Kind::Configuration:
      return fmt::format("error with configuration: {}", message);
    case Kind::Other:
      return message;
  }
  // Reached only when kind holds a value outside the enumerators.
  return message;
}

StoreError map_sql_error(const SqlFailure& failure) {
  if (failure.is_unique_violation()) return StoreError::duplicate(failure.message);
  return StoreError::sql(failure.description());
}

StoreError map_write_error(const SqlFailure& failure) {
  if (!failure.is_database()) return map_sql_error(failure);
  const std::string& m = failure.message;
  // "UNIQUE" is tested first, so a message holding both it and "FOREIGN KEY" gives Duplicate.
  if (m.find("UNIQUE") != std::string::npos) return StoreError::duplicate("name already exists in directory");
  if (m.find("FOREIGN KEY") != std::string::npos || m.find("RESTRICT") != std::string::npos) {
    return StoreError::invalid_input("reference conflict");
  }
  return map_sql_error(failure);
}

StoreError map_delete_directory_error(const SqlFailure& failure) {
  if (!failure.is_database()) return map_sql_error(failure);
  const std::string& m = failure.message;
  if (m.find("FOREIGN KEY") != std::string::npos || m.find("RESTRICT") != std::string::npos) {
    return StoreError::not_empty("directory is not empty");
  }
  return map_sql_error(failure);
}

}  // namespace quillstone::db::sqlite
