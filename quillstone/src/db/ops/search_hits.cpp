/*
 * Joins the index's scored results with the store's current rows. The scored ids are cut to the
 * limit, fetched from the store in one batch, matched back by id in the index's order, and given a
 * snippet and line number each by matching_lines.
 */
#include "quillstone/src/db/ops/search_hits.hpp"
#include "quillstone/src/db/ops/ops_frame.hpp"
#include "quillstone/src/db/ops/snippet.hpp"

#include "platform/text/trim.hpp"

#include <unordered_map>

namespace quillstone::db::ops {

namespace {
// Example: " /docs/ " becomes "/docs"; "  " and "/" become no restriction.
std::optional<std::string> normalize_directory(const std::optional<std::string>& directory) {
  if (!directory) return std::nullopt;
  std::string_view trimmed = platform::text::trim(*directory);
  if (trimmed.empty() || trimmed == "/") return std::nullopt;
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  return std::string(trimmed);
}
}  // namespace

StoreTask<std::vector<SearchHit>> search_hits(Db& db, std::string keywords, std::optional<std::string> directory,
                                              std::optional<EntryId> restrict_document, std::uint64_t limit) {
  // The optionals are rendered as "None" or "Some(...)" for the span fields before the span is
  // built.
  const std::string directory_text = detail::debug_optional(directory);
  const std::string document_text = detail::debug_optional(restrict_document);
  auto span = detail::ops_span("search_hits", {{"directory_prefix", platform::log::display(directory_text)},
                                               {"restrict_to_document", platform::log::display(document_text)},
                                               {"keywords_len", keywords.size()},
                                               {"directory", platform::log::display(directory_text)},
                                               {"restrict_document", platform::log::display(document_text)},
                                               {"limit", limit}});
  auto body = [&]() -> StoreTask<std::vector<SearchHit>> {
    auto scored = co_await db.search_index->search_scored(keywords, normalize_directory(directory), restrict_document);
    if (!scored) co_return tl::unexpected(scored.error());
    // Cutting before the batch fetches at most limit rows; limit 0 gives no hits. Documents later
    // found missing are not replaced from further down the ranking.
    if (scored->size() > limit) scored->resize(static_cast<std::size_t>(limit));
    std::vector<EntryId> ids;
    ids.reserve(scored->size());
    for (const auto& doc : *scored) ids.push_back(doc.doc_id);
    auto rows = co_await db.storage.files_display_batch(std::move(ids));
    if (!rows) co_return tl::unexpected(rows.error());
    // The pointers refer into rows, which outlives this map inside the body.
    std::unordered_map<EntryId, const FileDisplayRow*> by_id;
    for (const auto& row : *rows) by_id.emplace(row.id, &row);
    std::vector<SearchHit> hits;
    // Looping over scored rather than rows keeps the index's score order.
    for (const auto& doc : *scored) {
      auto it = by_id.find(doc.doc_id);
      // Ids the store no longer returns are skipped.
      if (it == by_id.end()) continue;
      // The snippet is taken from the full current text, using the raw keywords.
      auto match = matching_lines(it->second->content, keywords);
      hits.push_back(SearchHit{doc.doc_id, it->second->path, std::move(match.snippet), doc.score, match.line_number});
    }
    co_return hits;
  };
  co_return co_await detail::ops_framed(std::move(span), body());
}

}  // namespace quillstone::db::ops
