/*
 * Holds the id check shared by the index writes: zero and positive ids pass, and only negative ids
 * fail.
 */
#include "quillstone/src/db/search_index/search_index.hpp"

#include <fmt/format.h>

namespace quillstone::db::search_index {

tl::expected<void, StoreError> check_index_file_id(EntryId file_id) {
  if (file_id < 0) return tl::unexpected(StoreError::invalid_input(fmt::format("file id {} out of range", file_id)));
  return {};
}

}  // namespace quillstone::db::search_index
