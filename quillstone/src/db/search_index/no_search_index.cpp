/*
 * Implements a SearchIndex that stores nothing. Each write opens an Info span, checks file ids
 * with check_index_file_id and returns. search_scored returns an empty list unless the restricting
 * id is negative. Failures are logged once as errors by logged before being returned.
 * search_index_open creates the index directory, warns that no index is built and returns a shared
 * NoSearchIndex; the instances hold no state.
 */
#include "quillstone/src/db/search_index/no_search_index.hpp"

#include "platform/log/logger.hpp"

#include <fmt/format.h>

#include <system_error>

namespace quillstone::db::search_index {

namespace {
constexpr const char* kTarget = "quillstone::db::search_index";

// Each operation runs in its span and logs its failure once, as every index operation does.
template <class T>
tl::expected<T, StoreError> logged(tl::expected<T, StoreError> r) {
  // Logging here gives each failed operation one error line inside its span; successes pass
  // through unlogged.
  if (!r) QLOG_ERROR(kTarget, "", {"error", platform::log::display(r.error().to_string())});
  return r;
}

// Nothing is stored, but every row's file id is still checked; the first bad one fails.
tl::expected<void, StoreError> check_row_ids(const IndexRows& rows) {
  // Stops at the first negative id: rows {1, -3} fail on -3, and rows after it go unchecked. An
  // empty list succeeds.
  for (const auto& [id, row] : rows) {
    if (auto ok = check_index_file_id(id); !ok) return logged(std::move(ok));
  }
  return {};
}
}  // namespace

StoreTask<void> NoSearchIndex::upsert_file(EntryId file_id, FileIndexRow row) {
  platform::log::Span span(platform::log::Level::Info, kTarget, "upsert_file",
                           {{"file_id", file_id}, {"dir_path", row.dir_path}, {"content_len", row.content.size()}});
  auto entered = span.enter();
  // Only the id is checked; the row contributes only dir_path and its content length to the span.
  co_return logged(check_index_file_id(file_id));
}

StoreTask<void> NoSearchIndex::delete_file(EntryId file_id) {
  platform::log::Span span(platform::log::Level::Info, kTarget, "delete_file", {{"file_id", file_id}});
  auto entered = span.enter();
  co_return logged(check_index_file_id(file_id));
}

StoreTask<void> NoSearchIndex::upsert_batch(IndexRows rows) {
  platform::log::Span span(platform::log::Level::Info, kTarget, "upsert_batch", {{"row_count", rows.size()}});
  auto entered = span.enter();
  co_return check_row_ids(rows);
}

StoreTask<void> NoSearchIndex::replace_all_from_rows(IndexRows rows) {
  platform::log::Span span(platform::log::Level::Info, kTarget, "replace_all_from_rows", {{"row_count", rows.size()}});
  auto entered = span.enter();
  co_return check_row_ids(rows);
}

StoreTask<std::vector<ScoredDoc>> NoSearchIndex::search_scored(std::string query,
                                                               std::optional<std::string> directory_prefix,
                                                               std::optional<EntryId> restrict_doc_id) {
  // The same quoted prefix text is recorded under both the directory_prefix and directory span
  // fields.
  const std::string prefix_text = quote_debug_optional(directory_prefix);
  const std::string doc_text = restrict_doc_id ? fmt::format("Some({})", *restrict_doc_id) : "None";
  platform::log::Span span(platform::log::Level::Info, kTarget, "search_scored",
                           {{"directory_prefix", platform::log::display(prefix_text)},
                            {"restrict_doc_id", platform::log::display(doc_text)},
                            {"keywords_len", query.size()},
                            {"directory", platform::log::display(prefix_text)}});
  auto entered = span.enter();
  // Only a negative restricting id fails, and it fails as a Search error, not as the writes'
  // InvalidInput; every other query, including an empty one, gets no hits.
  if (restrict_doc_id && *restrict_doc_id < 0) {
    co_return logged(tl::expected<std::vector<ScoredDoc>, StoreError>(
        tl::unexpected(StoreError::search("document id must be non-negative for index query"))));
  }
  co_return std::vector<ScoredDoc>{};
}

tl::expected<std::shared_ptr<SearchIndex>, StoreError> search_index_open(const std::filesystem::path& path) {
  platform::log::Span span(platform::log::Level::Info, kTarget, "search_index_open",
                           {{"path", path.string()}});
  auto entered = span.enter();
  std::error_code ec;
  // The error_code overload reports failure instead of throwing, creates every missing parent and
  // treats an existing directory as success.
  std::filesystem::create_directories(path, ec);
  if (ec) {
    auto error = error_from_io(ec);
    QLOG_ERROR(kTarget, "", {"error", platform::log::display(error.to_string())});
    return tl::unexpected(std::move(error));
  }
  // Logged on every successful open, not once per process.
  QLOG_WARN(kTarget, "search index not built", {"path", path.string()});
  return std::make_shared<NoSearchIndex>();
}

}  // namespace quillstone::db::search_index
