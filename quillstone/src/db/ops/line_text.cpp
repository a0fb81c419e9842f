/*
 * Implements the line helpers on for_each_logical_line: collecting or counting lines, head, tail
 * and slice, byte, line, word and character counts, and parsing the "+N" tail form. The views that
 * logical_lines returns point into the caller's text, so that text must outlive them.
 */
#include "quillstone/src/db/ops/line_text.hpp"

#include "platform/text/properties.hpp"
#include "platform/text/trim.hpp"
#include "platform/text/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace quillstone::db::ops {

namespace {
// Joins the half-open range [from, to) with "\n" between lines and none after the last; from == to
// gives "".
std::string join(const std::vector<std::string_view>& lines, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out.push_back('\n');
    out.append(lines[i]);
  }
  return out;
}
}  // namespace

std::string TailLines::debug_string() const {
  return fmt::format("{}({})", mode == Mode::Last ? "Last" : "FromLine", n);
}

std::vector<std::string_view> logical_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for_each_logical_line(text, [&](std::string_view line) {
    lines.push_back(line);
    return true;
  });
  return lines;
}

std::uint64_t count_logical_lines(std::string_view text) {
  std::uint64_t n = 0;
  for_each_logical_line(text, [&](std::string_view) {
    ++n;
    return true;
  });
  return n;
}

std::string head_text(std::string_view text, std::uint32_t n) {
  if (n == 0) return {};
  std::string out;
  std::uint32_t taken = 0;
  for_each_logical_line(text, [&](std::string_view line) {
    // The separator goes before every line except the first, so the result has no final line feed.
    // Example: "a\nb\nc" with n 2 gives "a\nb".
    if (taken > 0) out.push_back('\n');
    out.append(line);
    // The pre-increment stops the walk right after the n-th line; n 1 takes only the first line.
    return ++taken < n;
  });
  return out;
}

std::string tail_text(std::string_view text, TailLines spec) {
  const auto lines = logical_lines(text);
  if (spec.mode == TailLines::Mode::Last) {
    if (spec.n == 0) return {};
    const std::size_t from = lines.size() > spec.n ? lines.size() - spec.n : 0;
    return join(lines, from, lines.size());
  }
  const std::size_t from = spec.n == 0 ? 0 : static_cast<std::size_t>(spec.n) - 1;
  if (from >= lines.size()) return {};
  return join(lines, from, lines.size());
}

std::string slice_lines(std::string_view text, std::uint64_t first, std::uint64_t last) {
  const auto lines = logical_lines(text);
  // A first of 0, or one past the last line, gives "" rather than an error.
  if (first == 0 || first > lines.size()) return {};
  const std::uint64_t to = std::min<std::uint64_t>(last, lines.size());
  if (to < first) return {};
  return join(lines, static_cast<std::size_t>(first - 1), static_cast<std::size_t>(to));
}

DocumentCounts count_lines(std::string_view text) {
  DocumentCounts counts;
  // bytes is the raw size, carriage returns and line feeds included.
  counts.bytes = text.size();
  counts.lines = count_logical_lines(text);
  bool in_word = false;
  platform::text::Utf8Cursor cursor(text);
  while (!cursor.at_end()) {
    const auto c = cursor.next();
    // Counts decoded scalars, so a multi-byte UTF-8 character adds one to chars.
    ++counts.chars;
    const bool space = platform::text::is_whitespace(c.scalar);
    // A word starts at each non-white-space scalar that follows white space or the start of the
    // text. Example: "a  b\n" has 2 words.
    if (!space && !in_word) ++counts.words;
    in_word = !space;
  }
  return counts;
}

tl::expected<TailLines, std::string> parse_lines_spec(std::string_view text) {
  const std::string_view trimmed = platform::text::trim(text);
  // Trimming first lets " +5 " parse like "+5".
  if (trimmed.empty() || trimmed.front() != '+') {
    return tl::unexpected(std::string("lines string must be \"+N\" (start at logical line N)"));
  }
  const std::string_view rest = trimmed.substr(1);
  if (rest.empty()) return tl::unexpected(std::string("invalid lines: bare \"+\""));
  // Only digits may follow "+"; "+-3" and "+5x" are rejected, quoting the trimmed text.
  if (!std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return tl::unexpected(fmt::format("invalid \"+N\" form: \"{}\"", trimmed));
  }
  std::uint64_t value = 0;
  for (char c : rest) {
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps the value at most ten times the uint32 maximum plus 9, far
    // inside uint64. "+4294967296" is rejected, and leading zeros such as "+007" read as 7.
    if (value > std::numeric_limits<std::uint32_t>::max()) {
      return tl::unexpected(fmt::format("invalid \"+N\" number: \"{}\"", trimmed));
    }
  }
  // Only here, after all digits are read, are "+0" and "+000" refused.
  if (value == 0) return tl::unexpected(std::string("+0 is not allowed"));
  return TailLines::from_line(static_cast<std::uint32_t>(value));
}

}  // namespace quillstone::db::ops
