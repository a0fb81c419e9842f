// The database file's schema (the CREATE texts are stored by SQLite in the file and are
// part of its format) and the start-up sequence that creates a missing schema or brings
// an older one up to date. Runs synchronously on one connection, before the store serves
// requests.
#pragma once

#include "quillstone/src/db/sqlite/connection.hpp"
#include "quillstone/src/store_error.hpp"

#include <tl/expected.hpp>

#include <cstdint>
#include <string_view>

namespace quillstone::db::sqlite::schema {

extern const std::string_view kCreateEntries;
extern const std::string_view kCreateAcls;
extern const std::string_view kCreateAccessKeys;
extern const std::string_view kIndexEntriesParent;
extern const std::string_view kIndexEntriesKind;
extern const std::string_view kIndexAccessKeysAcl;
extern const std::string_view kInsertRoot;

// What the start-up sequence did beyond the plain creation, for the caller to log.
struct InitReport {
  std::int64_t dropped_access_keys = 0;  // rows of an older access_keys layout
  std::int64_t hashed_access_keys = 0;   // stored key texts replaced by their digests
};

tl::expected<bool, StoreError> table_exists(Connection& conn, std::string_view name);
// The whole start-up sequence. The entries table, its indexes and the root row are created
// (or completed) in one transaction, so an interrupted first start is finished by the next.
tl::expected<InitReport, StoreError> init_schema(Connection& conn);

}  // namespace quillstone::db::sqlite::schema
