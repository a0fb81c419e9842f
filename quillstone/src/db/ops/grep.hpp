// Line search in one document and its stat. The pattern is compiled once per call with
// RE2's default dialect (case-sensitive, UTF-8, no back-references), a nesting depth of at
// most 250 groups and a compiled program of at most 10,485,760 bytes; it is tested
// unanchored against every logical line on its own, so "^" and "$" anchor at the line.
//
// Thread-safety: coroutines over the shared Db; any number at once.
#pragma once

#include "quillstone/src/db/mod/db.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace quillstone::db::ops {

inline constexpr std::size_t kGrepNestingLimit = 250;
inline constexpr std::int64_t kGrepSizeLimit = 10'485'760;

struct GrepLine {
  std::uint64_t line = 0;
  std::string text;
  friend bool operator==(const GrepLine&, const GrepLine&) = default;
};

struct DocumentStat {
  EntryId id = 0;
  std::string path;
  std::int64_t size_bytes = 0;
  std::uint64_t line_count = 0;
  Timestamp created_at;
  Timestamp modified_at;
  Timestamp accessed_at;
  std::optional<std::string> revision;
  friend bool operator==(const DocumentStat&, const DocumentStat&) = default;
};

// The compiled pattern, or InvalidInput with the engine's description of the error.
tl::expected<std::shared_ptr<const re2::RE2>, StoreError> compile_grep_pattern(std::string_view pattern);
// The selected lines of `text` (max_matches 0: no limit).
std::vector<GrepLine> grep_lines(std::string_view text, const re2::RE2& pattern, std::uint64_t max_matches,
                                 bool invert_match);

// An invalid pattern fails before the document is read.
StoreTask<std::vector<GrepLine>> document_grep(Db& db, EntryId file_id, std::string pattern,
                                               std::uint64_t max_matches, bool invert_match);
// Metadata read before the text (accessed_at from before this call) and the line count.
StoreTask<DocumentStat> document_stat(Db& db, EntryId file_id);

}  // namespace quillstone::db::ops
