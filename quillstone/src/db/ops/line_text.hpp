// Logical lines of a text and the pure helpers built on them: head, tail, slice, counts
// and the "+N" form of a tail request.
//
// A text is cut after every line feed; a carriage return directly before a line feed is
// dropped with it (one elsewhere stays, also at the very end); a non-empty rest after the
// last line feed is one more line; the empty text has no lines. Lines count from 1, and
// text built from lines joins them with one "\n" and has no final line feed.
//
// Pure functions; any thread.
#pragma once

#include <tl/expected.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillstone::db::ops {

// What a tail view selects: the last n lines, or every line from line n on.
struct TailLines {
  enum class Mode { Last, FromLine };
  Mode mode = Mode::Last;
  std::uint32_t n = 0;

  static TailLines last(std::uint32_t n) { return {Mode::Last, n}; }
  static TailLines from_line(std::uint32_t n) { return {Mode::FromLine, n}; }
  // "Last(10)" or "FromLine(5)".
  std::string debug_string() const;
  friend bool operator==(const TailLines&, const TailLines&) = default;
};

struct DocumentCounts {
  std::uint64_t bytes = 0;
  std::uint64_t lines = 0;
  std::uint64_t words = 0;
  std::uint64_t chars = 0;
  friend bool operator==(const DocumentCounts&, const DocumentCounts&) = default;
};

// Calls fn(line) for each logical line in order until fn returns false.
template <class F>
void for_each_logical_line(std::string_view text, F&& fn) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    std::string_view line;
    if (lf == std::string_view::npos) {
      line = text.substr(start);
      start = text.size();
    } else {
      line = text.substr(start, lf - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      start = lf + 1;
    }
    if (!fn(line)) return;
  }
}

std::vector<std::string_view> logical_lines(std::string_view text);
std::uint64_t count_logical_lines(std::string_view text);

std::string head_text(std::string_view text, std::uint32_t n);
std::string tail_text(std::string_view text, TailLines spec);
// Lines first..=last; the caller guarantees first >= 1 and last >= first.
std::string slice_lines(std::string_view text, std::uint64_t first, std::uint64_t last);
DocumentCounts count_lines(std::string_view text);
// "+N" (blanks around it allowed) as FromLine N, else the message for InvalidInput.
tl::expected<TailLines, std::string> parse_lines_spec(std::string_view text);

}  // namespace quillstone::db::ops
