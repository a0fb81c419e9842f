/*
 * Builds a search hit's snippet by matching the query's first word literally and
 * case-insensitively against the whole text. The snippet is a window that starts a little before
 * the match, with ellipsis marks for cut ends. When there is no word or no match it falls back to
 * the text's opening characters with no line number.
 */
#include "quillstone/src/db/ops/snippet.hpp"

#include "platform/text/char_boundary.hpp"
#include "platform/text/properties.hpp"
#include "platform/text/trim.hpp"
#include "platform/text/utf8.hpp"

#include <re2/re2.h>

#include <algorithm>

namespace quillstone::db::ops {

namespace {
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026

// Scans scalars until the first white space. Example: "  foo bar" gives "foo".
std::string_view first_word(std::string_view keywords) {
  const std::string_view trimmed = platform::text::trim(keywords);
  platform::text::Utf8Cursor cursor(trimmed);
  while (!cursor.at_end()) {
    const std::size_t at = cursor.offset();
    if (platform::text::is_whitespace(cursor.next().scalar)) return trimmed.substr(0, at);
  }
  return trimmed;
}

LineMatch fallback(std::string_view content) {
  return LineMatch{std::string(platform::text::take_chars(content, kSnippetChars)), std::nullopt};
}
}  // namespace

LineMatch matching_lines(std::string_view content, std::string_view keywords) {
  const std::string_view word = first_word(keywords);
  if (word.empty()) return fallback(content);
  RE2::Options options;
  options.set_log_errors(false);
  // QuoteMeta makes punctuation in the word literal, and "(?i)" makes the match case-insensitive.
  const RE2 pattern("(?i)" + RE2::QuoteMeta(re2::StringPiece(word.data(), word.size())), options);
  if (!pattern.ok()) return fallback(content);
  re2::StringPiece found;
  if (!pattern.Match(re2::StringPiece(content.data(), content.size()), 0, content.size(), RE2::UNANCHORED, &found,
                     1)) {
    return fallback(content);
  }
  const std::size_t match_start = static_cast<std::size_t>(found.data() - content.data());
  const std::size_t match_end = match_start + found.size();
  const std::uint64_t line =
      1 + static_cast<std::uint64_t>(std::count(content.begin(), content.begin() + match_start, '\n'));
  // The window starts 40 bytes before the match, moved back to a character boundary. Example: a
  // match at byte 10 starts the window at 0, so there is no leading mark; a match at byte 100
  // starts it at byte 60 or the nearest boundary before.
  const std::size_t window =
      platform::text::floor_char_boundary(content, match_start > kSnippetLeadBytes ? match_start - kSnippetLeadBytes : 0);
  LineMatch out;
  if (window > 0) out.snippet.append(kEllipsis);
  out.snippet.append(platform::text::take_chars(content.substr(window), kSnippetChars));
  // The trailing mark depends only on where the match ends, not on whether the window reaches the
  // end of the text.
  if (match_end < content.size()) out.snippet.append(kEllipsis);
  out.line_number = line;
  return out;
}

}  // namespace quillstone::db::ops
