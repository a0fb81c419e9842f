/*
 * Builds bounded one-line summaries of JSON values for the request log. summarize_json_value walks
 * the value recursively and writes object members in key order. Strings go through
 * summarize_string, and members with masked keys go through summarize_masked. Both cut their text
 * into units of one character or one escape each, and append_units fits those units into whatever
 * room is left of kSummaryBudget in out. The budget is checked before each value is added, not
 * byte by byte.
 */
#include "quillstone-server/src/web/log_summary.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>
#include <fmt/format.h>

#include "platform/json/writer.hpp"
#include "platform/text/utf8.hpp"

namespace quillstone_server::web {
namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026

// Member names whose text is never logged, only its length.
bool is_masked_key(std::string_view key) { return key == "content" || key == "body" || key == "marker"; }

// C0 controls, DEL and the C1 range count as control characters.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The escape of a control character: \t, \0 or \u{hex}.
std::string escape_control(char32_t c) {
  switch (c) {
    case U'\t': return "\\t";
    case U'\0': return "\\0";
    default: return fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
  }
}

// Encodes one code point by its range. Example: U+00E9 is below 0x800, so it yields the two bytes
// 0xC3 0xA9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Appends as many whole units as fit the room left in the budget; "…" when none does.
void append_units(const std::vector<std::string>& units, std::string& out) {
  // Both callers return early unless at least 4 bytes remain, so room is at least 4 here.
  const std::size_t room = kSummaryBudget - out.size();
  std::size_t total = 0;
  std::size_t keep = 0;
  for (const auto& u : units) total += u.size();
  keep = units.size();
  // Drops units from the end until the rest fits. A partial cut adds no ellipsis: units "a", "b",
  // "c" with room 2 keep "ab". Only when no unit fits is "…" appended.
  while (keep > 0 && total > room) {
    --keep;
    total -= units[keep].size();
  }
  if (keep == 0) {
    out.append(kEllipsis);
    return;
  }
  for (std::size_t i = 0; i < keep; ++i) out.append(units[i]);
}

void append_plain(std::vector<std::string>& units, std::string_view text) {
  // Each byte becomes its own unit; this is used only for the ASCII text built by fmt.
  for (char c : text) units.emplace_back(1, c);
}

void summarize_string(std::string_view text, std::string& out) {
  // Strings are written without quotes. With fewer than 4 bytes left, nothing at all is appended.
  if (out.size() > kSummaryBudget - 4) return;
  // Each unit is one character of the piece (or one escape sequence), so that a cut never
  // splits a character.
  std::vector<std::string> units;
  std::size_t chars = 0;
  bool pending_break = false;
  // A run of CR and LF becomes one space, and only after some content. "a\r\n\nb" gives "a b",
  // leading breaks add nothing, and trailing breaks leave one trailing space.
  auto add_break_space = [&] {
    if (pending_break && !units.empty() && units.back() != " ") units.emplace_back(" ");
    pending_break = false;
  };
  platform::text::Utf8Cursor cursor(text);
  while (!cursor.at_end()) {
    const auto d = cursor.next();
    ++chars;
    // Code points past the 56th are skipped but the loop still runs to the end, so chars holds the
    // full count.
    if (chars > kSummaryStringChars) continue;  // only counted
    if (d.scalar == U'\r' || d.scalar == U'\n') {
      pending_break = true;
      continue;
    }
    add_break_space();
    std::string unit;
    if (is_control(d.scalar)) {
      unit = escape_control(d.scalar);
    } else {
      append_utf8(unit, d.scalar);
    }
    units.push_back(std::move(unit));
  }
  add_break_space();
  // Example: a string of 100 characters keeps 56 units, then "…(100 chars)".
  if (chars > kSummaryStringChars) {
    units.emplace_back(kEllipsis);
    append_plain(units, fmt::format("({} chars)", chars));
  }
  append_units(units, out);
}

// The length of a masked member's text in place of the text.
void summarize_masked(const boost::json::value& value, std::string& out) {
  // A masked key holding a non-string, such as a number or object, is summarized normally, and
  // keys nested inside it are still checked for masking.
  if (!value.is_string()) {
    summarize_json_value(value, out);
    return;
  }
  if (out.size() > kSummaryBudget - 4) return;
  std::vector<std::string> units;
  // Reports the byte size, not the character count: "é" counts as 2.
  append_plain(units, fmt::format("({} bytes)", value.get_string().size()));
  append_units(units, out);
}

// Keys are escaped but never quoted, cut or measured against the budget.
void append_key(std::string_view key, std::string& out) {
  platform::text::Utf8Cursor cursor(key);
  while (!cursor.at_end()) {
    const auto d = cursor.next();
    if (is_control(d.scalar)) {
      out.append(escape_control(d.scalar));
    } else {
      append_utf8(out, d.scalar);
    }
  }
}

}  // namespace

void summarize_json_value(const boost::json::value& value, std::string& out) {
  // Once the budget is reached a value adds nothing, though arrays and objects already opened
  // still append their closing bracket.
  if (out.size() >= kSummaryBudget) return;
  switch (value.kind()) {
    case boost::json::kind::null: out.append("null"); return;
    case boost::json::kind::bool_: out.append(value.get_bool() ? "true" : "false"); return;
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_: out.append(platform::json::serialize(value)); return;
    case boost::json::kind::string: summarize_string(value.get_string(), out); return;
    case boost::json::kind::array: {
      const auto& array = value.get_array();
      out.push_back('[');
      bool first = true;
      for (const auto& item : array) {
        if (!first) {
          // Hitting the budget inside an array stops before the next comma and adds no ellipsis,
          // unlike objects.
          if (out.size() >= kSummaryBudget) break;
          out.push_back(',');
        }
        first = false;
        summarize_json_value(item, out);
      }
      out.push_back(']');
      return;
    }
    case boost::json::kind::object: {
      const auto& object = value.get_object();
      std::vector<const boost::json::key_value_pair*> members;
      members.reserve(object.size());
      for (const auto& member : object) members.push_back(&member);
      // Sorting by key gives the same text whatever the members' stored order.
      std::sort(members.begin(), members.end(),
                [](const auto* a, const auto* b) { return a->key() < b->key(); });
      out.push_back('{');
      bool first = true;
      for (const auto* member : members) {
        // When the budget is reached before a member, "…" is written and the object is closed.
        if (out.size() >= kSummaryBudget) {
          out.append(kEllipsis);
          break;
        }
        if (!first) out.push_back(',');
        first = false;
        append_key(member->key(), out);
        out.push_back(':');
        // Masking matches the exact key name, at any depth of nesting.
        if (is_masked_key(member->key())) {
          summarize_masked(member->value(), out);
        } else {
          summarize_json_value(member->value(), out);
        }
      }
      out.push_back('}');
      return;
    }
  }
}

std::string summarize_params(const boost::json::value* params) {
  // A missing value gives "{}", the same text an empty object produces.
  if (params == nullptr) return "{}";
  std::string out;
  summarize_json_value(*params, out);
  return out;
}

}  // namespace quillstone_server::web
