/*
 * Compiles a grep pattern under a nesting cap and a memory cap, then selects the logical lines
 * that match it, or with invert_match the lines that don't. It also wraps the search and a
 * document stat in logged spans over the Db. document_grep compiles the pattern before reading the
 * text, then runs the matching on a blocking pool. document_stat takes metadata and text from
 * read_document_bundle and counts the lines. Both run their body through ops_framed, so a failure
 * produces one ERROR event.
 */
#include "quillstone/src/db/ops/grep.hpp"
#include "quillstone/src/db/ops/document_records.hpp"
#include "quillstone/src/db/ops/line_text.hpp"
#include "quillstone/src/db/ops/ops_frame.hpp"

#include "platform/async/blocking.hpp"

#include <fmt/format.h>
#include <re2/re2.h>

namespace quillstone::db::ops {

namespace {
// The deepest group nesting of a pattern: escapes and bracket classes are skipped.
std::size_t group_depth(std::string_view pattern) {
  // The depth is counted here, before RE2 parses anything, so a deeply nested pattern gets the
  // fixed nesting message. Example: "(a(b))" gives 2, while "\(" and "[(]" give 0.
  std::size_t depth = 0;
  std::size_t deepest = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      // Skips the escaped character, so "\(" opens no group; a trailing "\" only pushes i past the
      // end, which ends the loop.
      ++i;
    } else if (c == '[') {
      std::size_t j = i + 1;
      if (j < pattern.size() && pattern[j] == '^') ++j;
      // Handles "[]a]" and "[^]a]", where the first "]" is a member of the class and does not
      // close it.
      if (j < pattern.size() && pattern[j] == ']') ++j;  // a leading "]" is a member
      while (j < pattern.size() && pattern[j] != ']') {
        // An escaped character inside the class is skipped, so "[\]]" closes at the second "]".
        if (pattern[j] == '\\') ++j;
        ++j;
      }
      // i lands on the closing "]", and the loop's ++i moves past it. An unclosed class runs to
      // the end, so no parenthesis after its "[" is counted.
      i = j;
    } else if (c == '(') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ')' && depth > 0) {
      --depth;
    }
  }
  return deepest;
}
}  // namespace

tl::expected<std::shared_ptr<const re2::RE2>, StoreError> compile_grep_pattern(std::string_view pattern) {
  // Example: 251 nested "(" fail here, before any compilation.
  if (group_depth(pattern) > kGrepNestingLimit) {
    return tl::unexpected(StoreError::invalid_input(
        fmt::format("regex parse error: exceeds the nesting limit of {}", kGrepNestingLimit)));
  }
  RE2::Options options;
  // Errors come back only through the returned value, not through RE2's own log.
  options.set_log_errors(false);
  // A pattern whose compiled program would exceed this memory fails with ErrorPatternTooLarge,
  // which is mapped below to the size-limit message.
  options.set_max_mem(kGrepSizeLimit);
  auto compiled = std::make_shared<const RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
  if (compiled->ok()) return compiled;
  if (compiled->error_code() == RE2::ErrorPatternTooLarge) {
    return tl::unexpected(StoreError::invalid_input(
        fmt::format("Compiled regex exceeds size limit of {} bytes.", kGrepSizeLimit)));
  }
  return tl::unexpected(StoreError::invalid_input("regex parse error: " + compiled->error()));
}

std::vector<GrepLine> grep_lines(std::string_view text, const re2::RE2& pattern, std::uint64_t max_matches,
                                 bool invert_match) {
  std::vector<GrepLine> rows;
  // Every logical line is counted, selected or not, so GrepLine.line is the line's 1-based
  // position in the whole text.
  std::uint64_t number = 0;
  for_each_logical_line(text, [&](std::string_view line) {
    ++number;
    // The line never contains its line feed, which is why "^" and "$" anchor at the line.
    const bool matched = RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), pattern);
    // Keeps a matching line when not inverted and a non-matching one when inverted.
    if (matched != invert_match) rows.push_back(GrepLine{number, std::string(line)});
    return max_matches == 0 || rows.size() < max_matches;
  });
  return rows;
}

StoreTask<std::vector<GrepLine>> document_grep(Db& db, EntryId file_id, std::string pattern,
                                               std::uint64_t max_matches, bool invert_match) {
  auto span = detail::ops_span("document_grep",
                               {{"invert_match", invert_match}, {"file_id", file_id}, {"pattern_len", pattern.size()}});
  // The by-reference captures refer to this coroutine's parameters, which stay alive because
  // body() is awaited below before document_grep finishes.
  auto body = [&]() -> StoreTask<std::vector<GrepLine>> {
    // Compiling first means an invalid pattern fails without calling get_document.
    auto compiled = compile_grep_pattern(pattern);
    if (!compiled) co_return tl::unexpected(compiled.error());
    auto text = co_await db.get_document(file_id);
    if (!text) co_return tl::unexpected(text.error());
    // Matching a large document is CPU work: keep it off the I/O thread.
    co_return co_await platform::async::run_blocking(
        [&] { return grep_lines(*text, **compiled, max_matches, invert_match); });
  };
  co_return co_await detail::ops_framed(std::move(span), body());
}

StoreTask<DocumentStat> document_stat(Db& db, EntryId file_id) {
  auto body = [&]() -> StoreTask<DocumentStat> {
    // The metadata is read before the text, so the accessed_at reported is the one from before
    // this call.
    auto bundle = co_await detail::read_document_bundle(db, file_id);
    if (!bundle) co_return tl::unexpected(bundle.error());
    const FileMeta& meta = bundle->meta;
    // size_bytes comes from the stored metadata; line_count comes from the text just read.
    co_return DocumentStat{meta.id,         meta.path,        meta.size,        count_logical_lines(bundle->content),
                           meta.created_at, meta.modified_at, meta.accessed_at, meta.revision};
  };
  auto span = detail::ops_span("document_stat", {{"file_id", file_id}});
  co_return co_await detail::ops_framed(std::move(span), body());
}

}  // namespace quillstone::db::ops
