// SearchIndex: the facade's view of the full-text index over the documents. The facade
// hands it the indexable text of a document after every store write and asks it for scored
// document ids; it never looks inside. Every write replaces whole entries, commits and makes
// the change visible to searches that start after the call returns.
//
// Implementations must be safe to call from many coroutines at once and must keep blocking
// file or engine work off the caller's I/O thread. Errors are StoreError values: a negative
// document id is refused by every write with InvalidInput "file id N out of range", engine
// failures come back as Search with the engine's text.
#pragma once

#include "quillstone/src/db/entry_kind.hpp"
#include "quillstone/src/db/records.hpp"
#include "quillstone/src/db/sqlite/storage.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillstone::db::search_index {

using IndexRows = std::vector<std::pair<EntryId, FileIndexRow>>;

// One scored document: its id and the relevance score, best first in result lists.
struct ScoredDoc {
  EntryId doc_id = 0;
  float score = 0.0F;
  friend bool operator==(const ScoredDoc&, const ScoredDoc&) = default;
};

// The most document ids a scored search returns.
inline constexpr std::size_t kMaxScoredHits = 10'000;

class SearchIndex {
 public:
  virtual ~SearchIndex() = default;

  // Replaces every entry of the document by one built from `row`.
  virtual StoreTask<void> upsert_file(EntryId file_id, FileIndexRow row) = 0;
  // Removes every entry of the document.
  virtual StoreTask<void> delete_file(EntryId file_id) = 0;
  // Replaces the entries of each listed document, then commits once; other entries stay.
  virtual StoreTask<void> upsert_batch(IndexRows rows) = 0;
  // Removes every entry, adds one per row, commits once.
  virtual StoreTask<void> replace_all_from_rows(IndexRows rows) = 0;
  // At most kMaxScoredHits documents matching `query`, best score first. A directory
  // prefix (already trimmed, no trailing "/"; empty means none) keeps documents in that
  // directory or below; a document id keeps only that document.
  virtual StoreTask<std::vector<ScoredDoc>> search_scored(std::string query,
                                                          std::optional<std::string> directory_prefix,
                                                          std::optional<EntryId> restrict_doc_id) = 0;
};

// InvalidInput "file id N out of range" for a negative id.
tl::expected<void, StoreError> check_index_file_id(EntryId file_id);

}  // namespace quillstone::db::search_index
