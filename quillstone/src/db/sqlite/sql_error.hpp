// The conversions of SQL-layer failures into StoreError: map_sql_error for every
// statement, map_write_error for statements that insert, rename or move named rows, and
// map_delete_directory_error for the delete of one directory. Pure functions; any thread.
#pragma once

#include "quillstone/src/db/sqlite/sql_failure.hpp"
#include "quillstone/src/store_error.hpp"

namespace quillstone::db::sqlite {

// Unique violations reported by the database become Duplicate with SQLite's message;
// everything else is Sql with the layer's description.
StoreError map_sql_error(const SqlFailure& failure);
// Database messages holding "UNIQUE" give Duplicate "name already exists in directory",
// "FOREIGN KEY" or "RESTRICT" give InvalidInput "reference conflict"; else map_sql_error.
StoreError map_write_error(const SqlFailure& failure);
// Database messages holding "FOREIGN KEY" or "RESTRICT" give NotEmpty
// "directory is not empty"; else map_sql_error.
StoreError map_delete_directory_error(const SqlFailure& failure);

}  // namespace quillstone::db::sqlite
