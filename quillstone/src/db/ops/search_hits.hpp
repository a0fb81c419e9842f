// Scored search with line hits: the index's best documents, their current paths and texts
// from the store in one batch, and a snippet with the line of the first keyword for each.
//
// Thread-safety: coroutines over the shared Db; any number at once.
#pragma once

#include "quillstone/src/db/mod/db.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillstone::db::ops {

struct SearchHit {
  EntryId document_id = 0;
  std::string path;
  std::string snippet;
  float score = 0.0F;
  std::optional<std::uint64_t> line_number;
  friend bool operator==(const SearchHit&, const SearchHit&) = default;
};

// A directory of blanks, "" or "/" means no directory restriction; trailing "/" are
// ignored. At most `limit` hits, in the index's order; documents gone from the store are
// left out and not replaced.
StoreTask<std::vector<SearchHit>> search_hits(Db& db, std::string keywords, std::optional<std::string> directory,
                                              std::optional<EntryId> restrict_document, std::uint64_t limit);

}  // namespace quillstone::db::ops
