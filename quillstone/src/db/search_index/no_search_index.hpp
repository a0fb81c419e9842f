// NoSearchIndex: the stand-in that keeps no index. Writes check their document ids and
// otherwise do nothing; every search answers with no documents. search_index_open creates
// the index directory (so start-up behaves as it will with a real index) and warns once
// that searches will find nothing.
//
// Thread-safety: stateless; any number of callers at once.
#pragma once

#include "quillstone/src/db/search_index/search_index.hpp"

#include <filesystem>
#include <memory>

namespace quillstone::db::search_index {

class NoSearchIndex final : public SearchIndex {
 public:
  StoreTask<void> upsert_file(EntryId file_id, FileIndexRow row) override;
  StoreTask<void> delete_file(EntryId file_id) override;
  StoreTask<void> upsert_batch(IndexRows rows) override;
  StoreTask<void> replace_all_from_rows(IndexRows rows) override;
  StoreTask<std::vector<ScoredDoc>> search_scored(std::string query, std::optional<std::string> directory_prefix,
                                                  std::optional<EntryId> restrict_doc_id) override;
};

// Creates the directory with its parents when missing (Io with the system's text when that
// fails), logs the WARN "search index not built" and returns the stand-in. Blocks on the
// file system: call it from a blocking-pool thread.
tl::expected<std::shared_ptr<SearchIndex>, StoreError> search_index_open(const std::filesystem::path& path);

}  // namespace quillstone::db::search_index
