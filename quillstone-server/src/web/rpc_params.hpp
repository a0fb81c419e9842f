// The readers of JSON-RPC method parameters. Each takes the parameters object and a key,
// decides which JSON forms it accepts, supplies the default of an absent key and names the
// key in its error. Every error a reader makes is InvalidInput with a fixed message; errors
// of the path functions it calls are passed on unchanged. Readers never change the object
// and never touch storage. Pure functions: any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>
#include <tl/expected.hpp>

#include "quillstone/src/db/timestamp.hpp"
#include "quillstone/src/store_error.hpp"

namespace quillstone_server::web {

template <class T>
using ParamResult = tl::expected<T, quillstone::StoreError>;

// The value under `key`, or null when absent.
const boost::json::value* param_lookup(const boost::json::object& params, std::string_view key);

// A JSON string, unchanged; else "missing string param KEY".
ParamResult<std::string_view> param_str(const boost::json::object& params, std::string_view key);
// A JSON string normalised with normalize_client_path; else "missing string param KEY".
ParamResult<std::string> param_path_str(const boost::json::object& params, std::string_view key);
// param_path_str of `path`.
ParamResult<std::string> param_dir_path(const boost::json::object& params);
// `path` normalised when it is a non-empty string, else "/".
ParamResult<std::string> param_opt_path(const boost::json::object& params);
// `path` of a search: none for absent, null, non-strings, "" and "/"; else the normalised,
// validated text without trailing "/" (the empty text for a path that normalises to the root).
ParamResult<std::optional<std::string>> param_opt_scope_path(const boost::json::object& params);
// A revision: none for absent or null; a string trimmed and checked to be a UUID in one of
// its four text forms, returned as trimmed.
ParamResult<std::optional<std::string>> param_opt_revision(const boost::json::object& params, std::string_view key);
// A flag: false for absent or null; booleans; strings "", "1", "true", "yes", "0", "false", "no".
ParamResult<bool> param_opt_bool(const boost::json::object& params, std::string_view key);
// An unsigned 32-bit count from a present, non-null value (number or decimal string).
ParamResult<std::uint32_t> param_opt_nat(const boost::json::value& value, std::string_view key);
// `lines` of head: 10 by default.
ParamResult<std::uint32_t> param_head_lines(const boost::json::object& params);
// `key`, else `alias` (each read only when present and not null), else "missing param KEY (or ALIAS)".
ParamResult<std::uint32_t> param_nat_alias(const boost::json::object& params, std::string_view key,
                                           std::string_view alias);
// `path` of reindex: none for absent or null; a string's text; else "path must be string or null".
ParamResult<std::optional<std::string>> rpc_opt_path(const boost::json::object& params);
// `description` of describe (read only when the key is present): a string, else an error.
ParamResult<std::string> rpc_opt_description(const boost::json::object& params);
// `description` of create_directory: a string's copy, anything else none. Never fails.
std::optional<std::string> rpc_opt_string(const boost::json::object& params, std::string_view key);
// `modified_at` of touch_document: none for absent or null, else a timestamp.
ParamResult<std::optional<quillstone::db::Timestamp>> rpc_parse_modified_at(const boost::json::object& params);
// A flag that is true only for the JSON literal true.
bool param_flag(const boost::json::object& params, std::string_view key);
// Refuses any key: "METHOD: no parameters allowed".
ParamResult<void> param_none(const boost::json::object& params, std::string_view method);

// Whether the text is a UUID: 32 hex digits, the hyphenated 8-4-4-4-12 form, that form in
// braces, or "urn:uuid:" and the hyphenated form; hex digits in either case.
bool is_uuid_text(std::string_view text);

// Reads a timestamp value; the message without the "touch_document: invalid modified_at: "
// prefix on failure.
tl::expected<quillstone::db::Timestamp, std::string> read_timestamp_value(const boost::json::value& value);
// Reads a calendar date and time (RFC 3339, RFC 2822, "YYYY-MM-DD HH:MM:SS[.f][ zone]" and
// close variants); a text without a zone is taken as UTC.
tl::expected<quillstone::db::Timestamp, std::string> parse_date_time_text(std::string_view text);

}  // namespace quillstone_server::web
