/*
 * Lower-cases single characters and UTF-8 texts. A character is first looked up in a run table,
 * where a run maps every stride-th code point from its first by adding delta; failing that, in a
 * table of mappings to several characters; otherwise it maps to itself. Texts that are all ASCII
 * are folded byte by byte after appending, and others are decoded character by character, mapped
 * and re-encoded.
 */
#include "platform/text/case_mapping.hpp"

#include <algorithm>

#include "platform/text/unicode_tables.hpp"
#include "platform/text/utf8.hpp"

namespace platform::text {
namespace detail {

LowercaseMapping to_lowercase_table(char32_t c) noexcept {
  const auto runs = tables::kLowercase;
  // The last run starting at or before c is the only one that can hold it: runs are sorted
  // and never interleave.
  auto it = std::upper_bound(runs.begin(), runs.end(), c,
                             [](char32_t value, const tables::LowercaseRun& r) {
                               return value < r.first;
                             });
  if (it != runs.begin()) {
    const tables::LowercaseRun& run = *(it - 1);
    // Example: a run with first 0x100 and stride 2 covers 0x100, 0x102 and so on up to count
    // entries; 0x101 has offset 1, fails the stride test and falls through to the other tables.
    const char32_t offset = c - run.first;
    if (offset % run.stride == 0 && offset / run.stride < run.count) {
      // delta may be negative, so the sum is formed in 64 bits before narrowing back to a
      // character.
      return LowercaseMapping{{static_cast<char32_t>(static_cast<std::int64_t>(c) + run.delta), 0, 0},
                              1};
    }
  }
  const auto multi = tables::kLowercaseMulti;
  // Binary search over the multi-character table ordered by code_point; only an exact match is
  // taken.
  auto m = std::lower_bound(multi.begin(), multi.end(), c,
                            [](const tables::MultiLowercase& e, char32_t value) {
                              return e.code_point < value;
                            });
  if (m != multi.end() && m->code_point == c) {
    return LowercaseMapping{{m->chars[0], m->chars[1], m->chars[2]}, m->count};
  }
  // Neither table holds c, so it maps to itself.
  return LowercaseMapping{{c, 0, 0}, 1};
}

}  // namespace detail

void make_ascii_lowercase(std::string& text) noexcept {
  for (char& ch : text) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
  }
}

void append_lowercase(std::string& out, std::string_view text) {
  if (is_ascii(text)) {
    // Folding starts at the old end of out, so text already in out keeps its case.
    const std::size_t start = out.size();
    out.append(text);
    for (std::size_t i = start; i < out.size(); ++i) {
      if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] + 32);
    }
    return;
  }
  // Only a lower bound: mappings can grow, e.g. U+0130 (two bytes) becomes "i" + U+0307 (three
  // bytes).
  out.reserve(out.size() + text.size());
  for (Utf8Cursor cursor(text); !cursor.at_end();) {
    const DecodedChar d = cursor.next();
    for (char32_t lower : to_lowercase(d.scalar)) append_utf8(out, lower);
  }
}

std::string to_lowercase(std::string_view text) {
  std::string out;
  append_lowercase(out, text);
  return out;
}

}  // namespace platform::text
