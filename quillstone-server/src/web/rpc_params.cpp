/*
 * Turns the loose JSON of a method's params object into typed values. Every reader starts from
 * param_lookup. Path readers hand the text to normalize_client_path, and the search scope also to
 * parse_resource_path. The count readers all end in param_opt_nat, which parses digit strings
 * through parse_u32_text. Errors from those path calls are forwarded as they are, while the
 * readers' own rejections are built by invalid. Nothing here keeps state between calls, so readers
 * can run in any order and any number of times on one object.
 */
#include "quillstone-server/src/web/rpc_params.hpp"

#include <limits>

#include <boost/json/value.hpp>

#include "platform/text/case_mapping.hpp"
#include "quillstone/src/resource_path.hpp"

namespace quillstone_server::web {

using quillstone::StoreError;

namespace {

// Builds the InvalidInput error that every reader here reports; as a tl::unexpected it converts to
// any ParamResult.
tl::unexpected<StoreError> invalid(std::string message) {
  return tl::unexpected(StoreError::invalid_input(std::move(message)));
}

// An owned copy, because a std::string_view cannot be joined to a std::string with +.
std::string key_text(std::string_view key) { return std::string(key); }

// A decimal unsigned 32-bit number with an optional leading "+".
std::optional<std::uint32_t> parse_u32_text(std::string_view text) {
  // The sign is stripped before the empty check, so "+" alone is rejected.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after every digit keeps the 64-bit accumulator far from overflow: "4294967296"
    // fails at its last digit, while "0004294967295" passes because leading zeros leave the value
    // at 0.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_hyphenated_uuid(std::string_view t) {
  // Hex digits everywhere except hyphens at offsets 8, 13, 18 and 23, the 8-4-4-4-12 layout.
  if (t.size() != 36) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? t[i] != '-' : !is_hex(t[i])) return false;
  }
  return true;
}

}  // namespace

const boost::json::value* param_lookup(const boost::json::object& params, std::string_view key) {
  return params.if_contains(key);
}

ParamResult<std::string_view> param_str(const boost::json::object& params, std::string_view key) {
  const auto* v = param_lookup(params, key);
  // An absent key and a non-string value give the same message; the view points into params and
  // lives only as long as that object.
  if (v == nullptr || !v->is_string()) return invalid("missing string param " + key_text(key));
  const auto& s = v->get_string();
  return std::string_view(s.data(), s.size());
}

ParamResult<std::string> param_path_str(const boost::json::object& params, std::string_view key) {
  auto text = param_str(params, key);
  if (!text) return tl::unexpected(std::move(text.error()));
  // Normalisation errors are returned as they are, not rewrapped as InvalidInput.
  return quillstone::normalize_client_path(*text);
}

ParamResult<std::string> param_dir_path(const boost::json::object& params) { return param_path_str(params, "path"); }

ParamResult<std::string> param_opt_path(const boost::json::object& params) {
  const auto* v = param_lookup(params, "path");
  // An absent key, a non-string or an empty string all mean the root; a non-empty path is only
  // normalised here, not parsed as a resource path.
  if (v == nullptr || !v->is_string() || v->get_string().empty()) return std::string("/");
  return quillstone::normalize_client_path(std::string_view(v->get_string()));
}

ParamResult<std::optional<std::string>> param_opt_scope_path(const boost::json::object& params) {
  const auto* v = param_lookup(params, "path");
  if (v == nullptr || !v->is_string()) return std::optional<std::string>{};
  const std::string_view text(v->get_string());
  // Both "" and "/" mean an unscoped search; other text must normalise and then parse, and either
  // error is forwarded.
  if (text.empty() || text == "/") return std::optional<std::string>{};
  auto normalized = quillstone::normalize_client_path(text);
  if (!normalized) return tl::unexpected(std::move(normalized.error()));
  if (auto parsed = quillstone::parse_resource_path(*normalized); !parsed) {
    return tl::unexpected(std::move(parsed.error()));
  }
  // Trailing slashes are stripped, so a normalised "/notes/" ends as "/notes", and a text that
  // normalises to "/" ends as the empty string rather than none.
  std::string scope = std::move(*normalized);
  while (!scope.empty() && scope.back() == '/') scope.pop_back();
  return std::optional<std::string>(std::move(scope));
}

bool is_uuid_text(std::string_view t) {
  // Dispatch on length: 32 bare hex digits, 36 hyphenated, 38 in braces, 45 with the
  // nine-character "urn:uuid:" prefix; any other length fails.
  if (t.size() == 32) {
    for (char c : t) {
      if (!is_hex(c)) return false;
    }
    return true;
  }
  if (t.size() == 36) return is_hyphenated_uuid(t);
  if (t.size() == 38) return t.front() == '{' && t.back() == '}' && is_hyphenated_uuid(t.substr(1, 36));
  if (t.size() == 45) return t.substr(0, 9) == "urn:uuid:" && is_hyphenated_uuid(t.substr(9));
  return false;
}

ParamResult<std::optional<std::string>> param_opt_revision(const boost::json::object& params, std::string_view key) {
  const auto* v = param_lookup(params, key);
  // Null counts as absent. A string is trimmed of Unicode whitespace before the check, and the
  // trimmed text, not the original, is returned.
  if (v == nullptr || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return invalid("param " + key_text(key) + ": expected uuid string or null");
  const std::string_view trimmed = quillstone::trim_unicode_whitespace(std::string_view(v->get_string()));
  if (trimmed.empty()) return invalid("param " + key_text(key) + ": empty uuid");
  if (!is_uuid_text(trimmed)) return invalid("param " + key_text(key) + ": invalid uuid");
  return std::optional<std::string>(std::string(trimmed));
}

ParamResult<bool> param_opt_bool(const boost::json::object& params, std::string_view key) {
  const auto* v = param_lookup(params, key);
  if (v == nullptr || v->is_null()) return false;
  if (v->is_bool()) return v->get_bool();
  if (!v->is_string()) return invalid("param " + key_text(key) + ": expected boolean");
  // Trimmed and ASCII-lowercased before comparison, so " Yes " is true and "FALSE" false; unknown
  // text is quoted back in the error.
  std::string text(quillstone::trim_unicode_whitespace(std::string_view(v->get_string())));
  platform::text::make_ascii_lowercase(text);
  if (text.empty() || text == "0" || text == "false" || text == "no") return false;
  if (text == "1" || text == "true" || text == "yes") return true;
  return invalid("param " + key_text(key) + ": expected boolean, got " + quillstone::quote_debug(text));
}

ParamResult<std::uint32_t> param_opt_nat(const boost::json::value& value, std::string_view key) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  // JSON integers arrive as int64 or uint64 depending on size and sign, so both are range-checked
  // against the uint32 maximum. A double, even 3.0, is refused, and a string is trimmed and parsed
  // as decimal.
  if (value.is_int64()) {
    const std::int64_t n = value.get_int64();
    if (n < 0) return invalid("param " + key_text(key) + ": number out of range");
    if (static_cast<std::uint64_t>(n) > kMax) return invalid("param " + key_text(key) + " out of range");
    return static_cast<std::uint32_t>(n);
  }
  if (value.is_uint64()) {
    if (value.get_uint64() > kMax) return invalid("param " + key_text(key) + " out of range");
    return static_cast<std::uint32_t>(value.get_uint64());
  }
  if (value.is_double()) return invalid("param " + key_text(key) + ": number out of range");
  if (value.is_string()) {
    const auto parsed = parse_u32_text(quillstone::trim_unicode_whitespace(std::string_view(value.get_string())));
    if (!parsed) return invalid("param " + key_text(key) + ": expected non-negative integer");
    return *parsed;
  }
  return invalid("param " + key_text(key) + ": expected number or string integer");
}

ParamResult<std::uint32_t> param_head_lines(const boost::json::object& params) {
  const auto* v = param_lookup(params, "lines");
  // Absent or null gives 10; anything else, including a digit string, goes through param_opt_nat.
  if (v == nullptr || v->is_null()) return 10U;
  return param_opt_nat(*v, "lines");
}

ParamResult<std::uint32_t> param_nat_alias(const boost::json::object& params, std::string_view key,
                                           std::string_view alias) {
  // The primary key wins whenever it is present and non-null, even if its value then fails, so a
  // bad KEY is reported without falling back to ALIAS.
  if (const auto* v = param_lookup(params, key); v != nullptr && !v->is_null()) return param_opt_nat(*v, key);
  if (const auto* v = param_lookup(params, alias); v != nullptr && !v->is_null()) return param_opt_nat(*v, alias);
  return invalid("missing param " + key_text(key) + " (or " + key_text(alias) + ")");
}

ParamResult<std::optional<std::string>> rpc_opt_path(const boost::json::object& params) {
  const auto* v = param_lookup(params, "path");
  if (v == nullptr || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return invalid("path must be string or null");
  return std::optional<std::string>(std::string(v->get_string()));
}

ParamResult<std::string> rpc_opt_description(const boost::json::object& params) {
  const auto* v = param_lookup(params, "description");
  // An absent key fails with the same message, so the caller must check presence first.
  if (v == nullptr || !v->is_string()) return invalid("describe: param description must be a string when provided");
  return std::string(v->get_string());
}

std::optional<std::string> rpc_opt_string(const boost::json::object& params, std::string_view key) {
  const auto* v = param_lookup(params, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return std::string(v->get_string());
}

ParamResult<std::optional<quillstone::db::Timestamp>> rpc_parse_modified_at(const boost::json::object& params) {
  const auto* v = param_lookup(params, "modified_at");
  if (v == nullptr || v->is_null()) return std::optional<quillstone::db::Timestamp>{};
  // The timestamp reader's bare message gets the method and key prefixed here.
  auto ts = read_timestamp_value(*v);
  if (!ts) return invalid("touch_document: invalid modified_at: " + ts.error());
  return std::optional<quillstone::db::Timestamp>(*ts);
}

bool param_flag(const boost::json::object& params, std::string_view key) {
  const auto* v = param_lookup(params, key);
  // Strings such as "true" and numbers count as false here, unlike in param_opt_bool.
  return v != nullptr && v->is_bool() && v->get_bool();
}

ParamResult<void> param_none(const boost::json::object& params, std::string_view method) {
  if (!params.empty()) return invalid(std::string(method) + ": no parameters allowed");
  return {};
}

}  // namespace quillstone_server::web
