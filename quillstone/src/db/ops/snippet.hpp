// The snippet and line number of one search hit: a window of the document's text around
// the first case-insensitive occurrence of the query's first word. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillstone::db::ops {

inline constexpr std::size_t kSnippetChars = 200;
inline constexpr std::size_t kSnippetLeadBytes = 40;

struct LineMatch {
  std::string snippet;
  std::optional<std::uint64_t> line_number;  // 1-based; none without a match
  friend bool operator==(const LineMatch&, const LineMatch&) = default;
};

// The first white-space separated word of the trimmed keywords is searched literally and
// case-insensitively. With a match: up to 200 characters from the last character boundary
// at or before 40 bytes ahead of it, "…" in front unless that is the start of the text and
// "…" after when the match ends before the end of the text. Without a word or a match:
// the first 200 characters, no marks, no line number. Never fails.
LineMatch matching_lines(std::string_view content, std::string_view keywords);

}  // namespace quillstone::db::ops
