// The methods that read one document and change nothing: wc, cat (get_document), wait,
// head, tail, slice, grep, stat, exists and get_document_ref.
#include <limits>

#include "platform/async/race.hpp"

#include "quillstone-server/src/web/rest/views.hpp"
#include "quillstone-server/src/web/rpc_methods.hpp"
#include "quillstone-server/src/web/rpc_params.hpp"
#include "quillstone/src/db/ops/document_records.hpp"
#include "quillstone/src/db/ops/grep.hpp"
#include "quillstone/src/db/ops/line_text.hpp"
#include "quillstone/src/db/ops/line_views.hpp"
#include "quillstone/src/db/ops/resolve.hpp"

namespace quillstone_server::web::rpc {

namespace ops = quillstone::db::ops;
using quillstone::StoreError;

namespace {

// A missing revision becomes JSON null rather than an absent key, so the field is always present.
boost::json::value optional_text(const std::optional<std::string>& v) {
  if (!v) return nullptr;
  return boost::json::value(*v);
}

// The {"text": ...} reply shared by head, tail and slice.
boost::json::object text_result(std::string text) {
  boost::json::object o;
  o["text"] = std::move(text);
  return o;
}

// `lines` of tail: a count is the last N lines, a "+N" text every line from N on.
tl::expected<ops::TailLines, StoreError> param_tail_lines(const boost::json::object& params) {
  const auto* v = param_lookup(params, "lines");
  // Absent or null means the last 10 lines, matching head's default.
  if (v == nullptr || v->is_null()) return ops::TailLines::last(10);
  // All JSON numbers go through param_opt_nat, which refuses doubles and negatives as out of
  // range.
  if (v->is_int64() || v->is_uint64() || v->is_double()) {
    auto n = param_opt_nat(*v, "lines");
    if (!n) return tl::unexpected(std::move(n.error()));
    return ops::TailLines::last(*n);
  }
  if (v->is_string()) {
    // The string form is left to parse_lines_spec, and its plain message is wrapped as
    // InvalidInput.
    auto spec = ops::parse_lines_spec(std::string_view(v->get_string()));
    if (!spec) return tl::unexpected(StoreError::invalid_input(std::move(spec.error())));
    return *spec;
  }
  return tl::unexpected(StoreError::invalid_input("param lines: expected number or \"+N\" string"));
}

// Reads `path` and checks read on it: the start every single-document read shares.
tl::expected<std::string, StoreError> read_path_checked(RpcCall& call) {
  auto path = param_path_str(call.params, "path");
  if (!path) return path;
  // The path is parsed before the permission check, so a malformed path fails as an input error
  // whatever the caller's rights.
  if (auto checked = require_read(call, *path); !checked) return tl::unexpected(std::move(checked.error()));
  return path;
}

}  // namespace

// Keys are written in alphabetical order. name is added only when with_name is set, so cat leaves
// it out and get_document_ref includes it.
boost::json::object file_meta_json(const quillstone::db::FileMeta& meta, bool with_name) {
  boost::json::object o;
  o["accessed_at"] = timestamp_nanos(meta.accessed_at);
  o["created_at"] = timestamp_nanos(meta.created_at);
  o["id"] = static_cast<std::int64_t>(meta.id);
  o["modified_at"] = timestamp_nanos(meta.modified_at);
  if (with_name) o["name"] = meta.name;
  o["path"] = meta.path;
  o["revision"] = optional_text(meta.revision);
  o["size_bytes"] = meta.size;
  return o;
}

MethodTask rpc_wc(RpcCall& call) {
  RPC_TRY(path, read_path_checked(call));
  RPC_TRY(id, co_await ops::resolve_existing_file_path(call.db, *path));
  RPC_TRY(counts, co_await ops::document_wc(call.db, *id));
  boost::json::object o;
  o["bytes"] = counts->bytes;
  o["chars"] = counts->chars;
  o["lines"] = counts->lines;
  o["words"] = counts->words;
  co_return o;
}

MethodTask rpc_cat(RpcCall& call) {
  RPC_TRY(path, read_path_checked(call));
  RPC_TRY(id, co_await ops::resolve_existing_file_path(call.db, *path));
  RPC_TRY(bundle, co_await ops::cat_document_bundle(call.db, *id));
  // The reply is the metadata without name, with the body added under content.
  boost::json::object o = file_meta_json(bundle->meta, false);
  o["content"] = std::move(bundle->content);
  co_return o;
}

MethodTask rpc_wait(RpcCall& call) {
  RPC_TRY(path, read_path_checked(call));
  RPC_TRY(id, co_await ops::resolve_existing_file_path(call.db, *path));
  // A stop of the server ends the wait too, so that the graceful stop does not hang on it.
  auto outcome = co_await platform::async::until_cancelled(
      call.db.wait_until_document_changed(*id, call.state.wait_timeout), call.state.shutdown);
  // An empty outcome means the shutdown signal won the race, and it is reported as an I/O error.
  if (!outcome) co_return fail(StoreError::io("server shutting down"));
  RPC_TRY(timed_out, std::move(*outcome));
  // A timeout reaches the client as an error; only a real change returns null.
  if (*timed_out) co_return fail(StoreError::invalid_input("wait timed out"));
  co_return nullptr;
}

MethodTask rpc_head(RpcCall& call) {
  // Every parameter is parsed before the read check, so a bad lines value is reported even when
  // reading is not allowed.
  RPC_TRY(path, param_path_str(call.params, "path"));
  RPC_TRY(lines, param_head_lines(call.params));
  RPC_CHECK(require_read(call, *path));
  RPC_TRY(id, co_await ops::resolve_existing_file_path(call.db, *path));
  RPC_TRY(text, co_await ops::document_head(call.db, *id, *lines));
  co_return text_result(std::move(*text));
}

MethodTask rpc_tail(RpcCall& call) {
  RPC_TRY(path, param_path_str(call.params, "path"));
  RPC_TRY(lines, param_tail_lines(call.params));
  RPC_CHECK(require_read(call, *path));
  RPC_TRY(id, co_await ops::resolve_existing_file_path(call.db, *path));
  RPC_TRY(text, co_await ops::document_tail(call.db, *id, *lines));
  co_return text_result(std::move(*text));
}

MethodTask rpc_slice(RpcCall& call) {
  RPC_TRY(path, param_path_str(call.params, "path"));
  // Each bound accepts its alias, and both bounds are required.
  RPC_TRY(start, param_nat_alias(call.params, "start_line", "from_line"));
  RPC_TRY(end, param_nat_alias(call.params, "end_line", "to_line"));
  RPC_CHECK(require_read(call, *path));
  RPC_TRY(id, co_await ops::resolve_existing_file_path(call.db, *path));
  RPC_TRY(text, co_await ops::document_slice(call.db, *id, *start, *end));
  co_return text_result(std::move(*text));
}

MethodTask rpc_grep(RpcCall& call) {
  RPC_TRY(path, param_path_str(call.params, "path"));
  RPC_TRY(pattern, param_str(call.params, "pattern"));
  RPC_CHECK(require_read(call, *path));
  // Zero stays when max_matches is absent, negative, fractional or not a number; such values are
  // ignored rather than rejected.
  std::uint64_t max_matches = 0;
  if (const auto* v = param_lookup(call.params, "max_matches")) {
    if (v->is_uint64()) max_matches = v->get_uint64();
    if (v->is_int64() && v->get_int64() >= 0) max_matches = static_cast<std::uint64_t>(v->get_int64());
  }
  // The pattern view points into params; an owned copy is made so it can be moved into
  // document_grep.
  std::string pattern_text(*pattern);
  RPC_TRY(id, co_await ops::resolve_existing_file_path(call.db, *path));
  // Only the JSON literal true inverts the match.
  const bool invert_match = param_flag(call.params, "invert_match");
  RPC_TRY(lines, co_await ops::document_grep(call.db, *id, std::move(pattern_text), max_matches, invert_match));
  co_return grep_lines_json(std::move(*lines));
}

MethodTask rpc_stat(RpcCall& call) {
  RPC_TRY(path, read_path_checked(call));
  RPC_TRY(id, co_await ops::resolve_existing_file_path(call.db, *path));
  RPC_TRY(stat, co_await ops::document_stat(call.db, *id));
  boost::json::object o;
  o["accessed_at"] = timestamp_nanos(stat->accessed_at);
  o["created_at"] = timestamp_nanos(stat->created_at);
  o["id"] = static_cast<std::int64_t>(stat->id);
  o["line_count"] = stat->line_count;
  o["modified_at"] = timestamp_nanos(stat->modified_at);
  o["path"] = stat->path;
  o["revision"] = optional_text(stat->revision);
  o["size_bytes"] = stat->size_bytes;
  co_return o;
}

MethodTask rpc_exists(RpcCall& call) {
  RPC_TRY(path, param_path_str(call.params, "path"));
  // Existence is looked up before any permission check, so a missing path answers false to every
  // caller, and only an existing one needs read access.
  RPC_TRY(exists, co_await ops::document_exists_at_path(call.db, *path));
  if (!*exists) co_return false;
  RPC_CHECK(require_read(call, *path));
  co_return true;
}

MethodTask rpc_get_document_ref(RpcCall& call) {
  RPC_TRY(path, read_path_checked(call));
  // One lookup by path returns the metadata directly, with no separate resolve step.
  RPC_TRY(meta, co_await ops::document_ref_by_path(call.db, *path));
  co_return file_meta_json(*meta, true);
}

}  // namespace quillstone_server::web::rpc
