/*
 * Loads the server's TOML configuration into Config and reports faults in serde-style wording
 * under a position report. parse_config runs toml++, then map_root walks the top-level keys in
 * file order and hands each section to its mapper. Each mapper calls read_section with a FieldSpec
 * table to fill one optional slot per field, then copies the slots into its section struct by
 * index. Shape faults travel as MapError and are rendered by position_report in the same layout as
 * toml++ syntax errors. load_config reads the file as UTF-8 first.
 */
#include "quillstone-server/src/config/config.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "platform/text/utf8.hpp"
#include "quillstone-server/src/config/text_file.hpp"

namespace quillstone_server::config {
namespace {

using quillstone::StoreError;

// A shape fault found while mapping the document: the reason and the place it concerns.
struct MapError {
  // Full reason text, e.g. "missing field `server`", shown under the carets.
  std::string message;
  // Start of the fault in toml++ terms, 1-based line and column.
  toml::source_position where;
  std::size_t width = 1;  // how many characters the carets cover
};

// Text and Path both read TOML strings and differ only in the expectation text. U32 and U64 differ
// only in their upper bound.
enum class FieldKind { Text, Path, U32, U64, Bool };

struct FieldSpec {
  std::string_view name;
  FieldKind kind;
  // A missing required field is reported as "missing field" in table form and as "invalid length"
  // in array form.
  bool required;
};

using FieldValue = std::variant<std::string, std::uint64_t, bool>;

// Order matters twice: it is the positional order of the array form and the slot index map_server
// reads, with s[0] as listen and s[3] as workers.
constexpr std::array<FieldSpec, 6> kServerFields{{
    {"listen", FieldKind::Text, true},
    {"database_path", FieldKind::Path, true},
    {"index_dir", FieldKind::Path, true},
    {"workers", FieldKind::U32, true},
    {"timeout", FieldKind::U64, false},
    {"authenticate", FieldKind::Bool, false},
}};

constexpr std::array<FieldSpec, 4> kMcpFields{{
    {"listen", FieldKind::Text, false},
    {"authenticate", FieldKind::Bool, false},
    {"server_help", FieldKind::Path, false},
    {"full", FieldKind::Bool, false},
}};

constexpr std::array<FieldSpec, 7> kOidcFields{{
    {"key", FieldKind::Text, true},
    {"header", FieldKind::Text, false},
    {"groups_field", FieldKind::Text, false},
    {"refresh", FieldKind::U64, false},
    {"retry", FieldKind::U64, false},
    {"timeout", FieldKind::U64, false},
    {"group_name_prefix", FieldKind::Text, false},
}};

// Top-level names in the order the unknown-field message lists them.
constexpr std::array<std::string_view, 3> kRootFields{"server", "mcp", "oidc"};

// Carets cover the span only when it stays on one line and ends after it begins, e.g. columns 5 to
// 9 give 4. Anything else gives 1.
std::size_t span_width(const toml::source_region& region) {
  if (region.end.line == region.begin.line && region.end.column > region.begin.column) {
    return region.end.column - region.begin.column;
  }
  return 1;
}

MapError error_at(std::string message, const toml::source_region& region) {
  return MapError{std::move(message), region.begin, span_width(region)};
}

// What serde-style messages call the value that was found.
std::string describe(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string:
      return "string " + quillstone::quote_debug(*node.value<std::string>());
    case toml::node_type::integer:
      return fmt::format("integer `{}`", *node.value<std::int64_t>());
    case toml::node_type::floating_point: {
      const double v = *node.value<double>();
      std::string text;
      if (std::isnan(v)) {
        text = "NaN";
      } else if (std::isinf(v)) {
        text = v > 0 ? "inf" : "-inf";
      } else {
        text = fmt::format("{}", v);
        if (text.find_first_of(".eE") == std::string::npos) text += ".0";
      }
      return "floating point `" + text + "`";
    }
    case toml::node_type::boolean:
      return fmt::format("boolean `{}`", *node.value<bool>());
    case toml::node_type::array:
      return "sequence";
    case toml::node_type::table:
      return "map";
    default:
      return "datetime";
  }
}

std::string_view expectation(FieldKind kind) {
  switch (kind) {
    case FieldKind::Text: return "a string";
    case FieldKind::Path: return "path string";
    case FieldKind::U32: return "u32";
    case FieldKind::U64: return "u64";
    case FieldKind::Bool: return "a boolean";
  }
  // Reached only for a value outside the enum.
  return "a string";
}

MapError invalid_type(const toml::node& node, std::string_view expected) {
  return error_at("invalid type: " + describe(node) + ", expected " + std::string(expected),
                  node.source());
}

// value_exact does no conversion between types. So an integer given for a string, or 1.0 given for
// workers, fails as an invalid type rather than being coerced.
tl::expected<FieldValue, MapError> convert(const toml::node& node, FieldKind kind) {
  switch (kind) {
    case FieldKind::Text:
    case FieldKind::Path:
      if (auto s = node.value_exact<std::string>()) return FieldValue{std::move(*s)};
      return tl::unexpected(invalid_type(node, expectation(kind)));
    case FieldKind::Bool:
      if (auto b = node.value_exact<bool>()) return FieldValue{*b};
      return tl::unexpected(invalid_type(node, expectation(kind)));
    case FieldKind::U32:
    case FieldKind::U64: {
      auto i = node.value_exact<std::int64_t>();
      if (!i) return tl::unexpected(invalid_type(node, expectation(kind)));
      // TOML integers are signed 64-bit, so for U64 only negatives can fail. For example, workers
      // = 4294967296 gives "invalid value: integer `4294967296`, expected u32", and timeout = -1
      // gives "expected u64".
      const std::uint64_t max = kind == FieldKind::U32
                                    ? std::numeric_limits<std::uint32_t>::max()
                                    : std::numeric_limits<std::uint64_t>::max();
      if (*i < 0 || static_cast<std::uint64_t>(*i) > max) {
        return tl::unexpected(error_at(fmt::format("invalid value: integer `{}`, expected {}", *i,
                                                   expectation(kind)),
                                       node.source()));
      }
      return FieldValue{static_cast<std::uint64_t>(*i)};
    }
  }
  return tl::unexpected(invalid_type(node, "a string"));
}

// {"a", "b"} gives "one of `a`, `b`".
std::string expected_fields(std::span<const std::string_view> names) {
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += "`" + std::string(names[i]) + "`";
  }
  return out;
}

// The (key, value) members of a table in the order in which they appear in the file.
std::vector<std::pair<const toml::key*, const toml::node*>> in_file_order(const toml::table& t) {
  std::vector<std::pair<const toml::key*, const toml::node*>> members;
  for (auto&& [k, v] : t) members.emplace_back(&k, &v);
  std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) {
    const auto& pa = a.first->source().begin;
    const auto& pb = b.first->source().begin;
    return pa.line != pb.line ? pa.line < pb.line : pa.column < pb.column;
  });
  return members;
}

// Reads one section written as a table or as an array of values in field order. The result
// holds one slot per field, empty where the file gave nothing.
template <std::size_t N>
tl::expected<std::array<std::optional<FieldValue>, N>, MapError> read_section(
    const toml::node& node, const std::array<FieldSpec, N>& fields, std::string_view struct_name) {
  std::array<std::optional<FieldValue>, N> slots;
  if (const auto* table = node.as_table()) {
    std::array<std::string_view, N> names;
    for (std::size_t i = 0; i < N; ++i) names[i] = fields[i].name;
    for (const auto& [key, value] : in_file_order(*table)) {
      // N means no field matched, which the next check turns into an unknown-field error.
      std::size_t index = N;
      for (std::size_t i = 0; i < N; ++i) {
        if (fields[i].name == key->str()) index = i;
      }
      if (index == N) {
        return tl::unexpected(error_at("unknown field `" + std::string(key->str()) +
                                           "`, expected " + expected_fields(names),
                                       key->source()));
      }
      auto converted = convert(*value, fields[index].kind);
      if (!converted) return tl::unexpected(converted.error());
      slots[index] = std::move(*converted);
    }
    // Runs only after every present key has converted, so a bad value is reported before a missing
    // field. The missing-field carets point at the table itself.
    for (std::size_t i = 0; i < N; ++i) {
      if (fields[i].required && !slots[i]) {
        return tl::unexpected(
            error_at("missing field `" + std::string(fields[i].name) + "`", table->source()));
      }
    }
    return slots;
  }
  // Array form is positional. Optional trailing fields may be left off, and elements after the Nth
  // are not read.
  if (const auto* array = node.as_array()) {
    const std::size_t given = array->size();
    for (std::size_t i = 0; i < N; ++i) {
      if (i >= given) {
        if (fields[i].required) {
          // For example, a three-element server array stops at workers: "invalid length 3,
          // expected struct ServerSection with 6 elements".
          return tl::unexpected(error_at(fmt::format("invalid length {}, expected struct {} with {} elements",
                                                     given, struct_name, N),
                                         array->source()));
        }
        continue;
      }
      auto converted = convert(*array->get(i), fields[i].kind);
      if (!converted) return tl::unexpected(converted.error());
      slots[i] = std::move(*converted);
    }
    return slots;
  }
  // Neither table nor array, e.g. server = 5 gives "invalid type: integer `5`, expected struct
  // ServerSection".
  return tl::unexpected(invalid_type(node, "struct " + std::string(struct_name)));
}

// Precondition: the slot holds a string. Required Text and Path fields are guaranteed by
// read_section, and optional ones are checked by the caller first.
std::string take_text(std::optional<FieldValue>& slot) {
  return std::get<std::string>(std::move(*slot));
}

tl::expected<ServerSection, MapError> map_server(const toml::node& node) {
  auto slots = read_section(node, kServerFields, "ServerSection");
  if (!slots) return tl::unexpected(slots.error());
  auto& s = *slots;
  ServerSection out;
  out.listen = take_text(s[0]);
  out.database_path = take_text(s[1]);
  out.index_dir = take_text(s[2]);
  // The cast keeps every bit because convert capped U32 fields at the uint32 maximum.
  out.workers = static_cast<std::uint32_t>(std::get<std::uint64_t>(*s[3]));
  if (s[4]) out.timeout = std::get<std::uint64_t>(*s[4]);
  if (s[5]) out.authenticate = std::get<bool>(*s[5]);
  return out;
}

tl::expected<McpSection, MapError> map_mcp(const toml::node& node) {
  auto slots = read_section(node, kMcpFields, "McpSection");
  if (!slots) return tl::unexpected(slots.error());
  auto& s = *slots;
  McpSection out;
  if (s[0]) out.listen = take_text(s[0]);
  if (s[1]) out.authenticate = std::get<bool>(*s[1]);
  if (s[2]) out.server_help = std::filesystem::path(take_text(s[2]));
  if (s[3]) out.full = std::get<bool>(*s[3]);
  return out;
}

tl::expected<OidcSection, MapError> map_oidc(const toml::node& node) {
  auto slots = read_section(node, kOidcFields, "OidcSection");
  if (!slots) return tl::unexpected(slots.error());
  auto& s = *slots;
  OidcSection out;
  out.key = take_text(s[0]);
  if (s[1]) out.header = take_text(s[1]);
  if (s[2]) out.groups_field = take_text(s[2]);
  if (s[3]) out.refresh = std::get<std::uint64_t>(*s[3]);
  if (s[4]) out.retry = std::get<std::uint64_t>(*s[4]);
  if (s[5]) out.timeout = std::get<std::uint64_t>(*s[5]);
  if (s[6]) out.group_name_prefix = take_text(s[6]);
  return out;
}

tl::expected<Config, MapError> map_root(const toml::table& root) {
  Config config;
  bool have_server = false;
  // Sections are mapped in file order, and the first failing section ends the walk.
  for (const auto& [key, value] : in_file_order(root)) {
    const std::string_view name = key->str();
    if (name == "server") {
      auto server = map_server(*value);
      if (!server) return tl::unexpected(server.error());
      config.server = std::move(*server);
      have_server = true;
    } else if (name == "mcp") {
      auto mcp = map_mcp(*value);
      if (!mcp) return tl::unexpected(mcp.error());
      config.mcp = std::move(*mcp);
    } else if (name == "oidc") {
      auto oidc = map_oidc(*value);
      if (!oidc) return tl::unexpected(oidc.error());
      config.oidc = std::move(*oidc);
    } else {
      return tl::unexpected(error_at("unknown field `" + std::string(name) + "`, expected " +
                                         expected_fields(kRootFields),
                                     key->source()));
    }
  }
  if (!have_server) {
    toml::source_position start{1, 1};
    return tl::unexpected(MapError{"missing field `server`", start, 1});
  }
  return config;
}

// Line `line` (1-based) of the text, without its line break.
std::string_view source_line(std::string_view text, std::size_t line) {
  // A line number past the end of the text gives an empty view. A trailing '\r' is dropped so CRLF
  // files show clean lines.
  std::size_t start = 0;
  for (std::size_t n = 1; n < line; ++n) {
    const auto nl = text.find('\n', start);
    if (nl == std::string_view::npos) return {};
    start = nl + 1;
  }
  auto end = text.find('\n', start);
  if (end == std::string_view::npos) end = text.size();
  std::string_view out = text.substr(start, end - start);
  if (!out.empty() && out.back() == '\r') out.remove_suffix(1);
  return out;
}

// The reader's position report: where, the line itself, carets under the part concerned,
// then the reason.
std::string position_report(std::string_view text, std::size_t line, std::size_t column,
                            std::size_t width, std::string_view message) {
  // Clamping to 1 keeps column - 1 from wrapping around when building the caret indent.
  if (line == 0) line = 1;
  if (column == 0) column = 1;
  const std::string number = std::to_string(line);
  const std::string gutter(number.size(), ' ');
  const std::string_view content = source_line(text, line);
  // Carets never run past the end of the line (at least one is shown).
  const std::size_t line_chars = platform::text::count_chars(content);
  // A 10-character line with column 8 and width 5 has 7 + 5 > 10, so width becomes 3. A column
  // past the end keeps its width.
  if (column - 1 + width > line_chars && line_chars >= column) width = line_chars - (column - 1);
  if (width == 0) width = 1;
  // Layout is a location header, a blank gutter line, the numbered source line, a caret line
  // indented to the column, and then the reason.
  return fmt::format("TOML parse error at line {}, column {}\n{} |\n{} | {}\n{} | {}{}\n{}", line,
                     column, gutter, number, content, gutter, std::string(column - 1, ' '),
                     std::string(width, '^'), message);
}

// Every message is prefixed with "config <path>: ", with the kind chosen by the caller.
StoreError config_error(StoreError::Kind kind, std::string_view path, std::string_view reason) {
  return StoreError(kind, "config " + std::string(path) + ": " + std::string(reason));
}

}  // namespace

tl::expected<Config, StoreError> parse_config(std::string_view path, std::string_view text) {
  toml::table root;
  try {
    // toml++ reports syntax faults by throwing parse_error, which is turned into the same position
    // report as mapping faults.
    root = toml::parse(text);
  } catch (const toml::parse_error& e) {
    const auto& where = e.source();
    return tl::unexpected(config_error(
        StoreError::Kind::InvalidInput, path,
        position_report(text, where.begin.line, where.begin.column, span_width(where),
                        e.description())));
  }
  auto mapped = map_root(root);
  if (!mapped) {
    const auto& err = mapped.error();
    return tl::unexpected(config_error(
        StoreError::Kind::InvalidInput, path,
        position_report(text, err.where.line, err.where.column, err.width, err.message)));
  }
  return std::move(*mapped);
}

tl::expected<Config, StoreError> load_config(std::string_view path) {
  auto text = read_utf8_file(std::string(path));
  // Read failures are Io errors, while parse and mapping faults are InvalidInput.
  if (!text) return tl::unexpected(config_error(StoreError::Kind::Io, path, text.error()));
  return parse_config(path, *text);
}

}  // namespace quillstone_server::config
