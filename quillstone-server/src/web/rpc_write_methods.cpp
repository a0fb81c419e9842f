// Document write methods: put, create, update (replace), append, append-if-not-contains,
// say, touch, delete, rename and move. Each reply carries the revision that the write
// itself stored, so a caller never sees the revision of a later writer as its own.
#include "platform/log/logger.hpp"
#include "quillstone-server/src/web/rest/rest.hpp"
#include "quillstone-server/src/web/rpc_methods.hpp"
#include "quillstone-server/src/web/rpc_params.hpp"
#include "quillstone/src/db/ops/document_records.hpp"
#include "quillstone/src/db/ops/resolve.hpp"
#include "quillstone/src/db/ops/say.hpp"
#include "quillstone/src/db/ops/write_by_path.hpp"
#include "quillstone/src/resource_path.hpp"

namespace quillstone_server::web::rpc {

namespace ops = quillstone::db::ops;
using quillstone::StoreError;

namespace {

constexpr const char* kApiTarget = "quillstone_server::api";

}  // namespace

// Normalises the content with blank_if_only_newlines before storing it. All four parameters are
// read before the path is checked, so a malformed parameter is reported ahead of a format or
// permission failure. The write is forced or made conditional on only_if_revision when those are
// given.
MethodTask rpc_put_document(RpcCall& call) {
  RPC_TRY(path, param_path_str(call.params, "path"));
  RPC_TRY(content, param_str(call.params, "content"));
  std::string text = blank_if_only_newlines(std::string(*content));
  RPC_TRY(force, param_opt_bool(call.params, "force"));
  RPC_TRY(revision, param_opt_revision(call.params, "only_if_revision"));
  RPC_CHECK(validate_path(*path));
  RPC_CHECK(require_write(call, *path));
  // RPC_TRY ends the call with the store's error, so the log line and the reply come only after a
  // successful write.
  RPC_TRY(write, co_await ops::put_document_by_path(call.db, *path, std::move(text), *force, std::move(*revision)));
  QLOG_INFO(kApiTarget, "RPC document write", {"method", "put_document"}, {"path", *path}, {"op", "put"},
            {"force", *force});
  co_return revision_reply(write->revision);
}

// Unlike put, stores the content exactly as sent. It checks the path and the permission before
// reading force and only_if_revision. The reply adds the new document's id next to the revision.
MethodTask rpc_create_document(RpcCall& call) {
  RPC_TRY(path, param_path_str(call.params, "path"));
  RPC_TRY(content, param_str(call.params, "content"));
  RPC_CHECK(validate_path(*path));
  RPC_CHECK(require_write(call, *path));
  RPC_TRY(force, param_opt_bool(call.params, "force"));
  RPC_TRY(revision, param_opt_revision(call.params, "only_if_revision"));
  RPC_TRY(write,
          co_await ops::create_document_at_path(call.db, *path, std::string(*content), *force, std::move(*revision)));
  QLOG_INFO(kApiTarget, "RPC document write", {"method", "create_document"}, {"path", *path},
            {"document_id", write->id});
  boost::json::object o = revision_reply(write->revision);
  // The cast fixes the JSON number as a signed 64-bit integer, whatever the id's own type is.
  o["id"] = static_cast<std::int64_t>(write->id);
  co_return o;
}

// Replaces the content of an existing file. The path is resolved to an id first, and a resolve
// failure ends the call before anything is written. The log records call.method, so it shows
// whichever method name reached this handler.
MethodTask rpc_update_document(RpcCall& call) {
  RPC_TRY(path, param_path_str(call.params, "path"));
  RPC_TRY(content, param_str(call.params, "content"));
  RPC_CHECK(require_write(call, *path));
  RPC_TRY(id, co_await ops::resolve_existing_file_path(call.db, *path));
  RPC_TRY(write, co_await call.db.update_document(*id, std::string(*content)));
  QLOG_INFO(kApiTarget, "RPC document write", {"method", call.method}, {"path", *path}, {"document_id", *id});
  co_return revision_reply(write->revision);
}

MethodTask rpc_append_document(RpcCall& call) {
  RPC_TRY(path, param_path_str(call.params, "path"));
  RPC_TRY(content, param_str(call.params, "content"));
  RPC_TRY(force, param_opt_bool(call.params, "force"));
  RPC_CHECK(require_write(call, *path));
  // The length is taken so that the log line carries the size of the appended text rather than the
  // text itself.
  const std::size_t append_len = content->size();
  RPC_TRY(write, co_await ops::append_document_by_path(call.db, *path, std::string(*content), *force));
  QLOG_INFO(kApiTarget, "RPC document write", {"method", "append_document"}, {"path", *path},
            {"append_len", append_len}, {"force", *force});
  co_return revision_reply(write->revision);
}

// The marker and the content are copied into the operation, and only their lengths are logged.
// outcome->write is set only when something was stored. Otherwise the revision is looked up again,
// and a failure of that lookup ends the call with an error.
MethodTask rpc_append_if_not_contains(RpcCall& call) {
  RPC_TRY(path, param_path_str(call.params, "path"));
  RPC_TRY(marker, param_str(call.params, "marker"));
  RPC_TRY(content, param_str(call.params, "content"));
  RPC_CHECK(validate_path(*path));
  RPC_CHECK(require_write(call, *path));
  const std::size_t marker_len = marker->size();
  const std::size_t append_len = content->size();
  RPC_TRY(outcome, co_await ops::append_if_not_contains_by_path(call.db, *path, std::string(*marker),
                                                                std::string(*content)));
  std::optional<std::string> revision;
  if (outcome->write) {
    revision = outcome->write->revision;
  } else {
    // Nothing was written: the document's revision is the one it already had.
    RPC_TRY(meta, co_await ops::document_ref_by_path(call.db, *path));
    revision = meta->revision;
  }
  QLOG_INFO(kApiTarget, "RPC conditional append", {"method", "append_if_not_contains"}, {"path", *path},
            {"marker_len", marker_len}, {"append_len", append_len}, {"modified", outcome->appended});
  // A caller can tell a no-op from a write by `appended` being false while the revision stays the
  // one it already had.
  boost::json::object o = revision_reply(revision);
  o["appended"] = outcome->appended;
  co_return o;
}

MethodTask rpc_say_document(RpcCall& call) {
  RPC_TRY(path, param_path_str(call.params, "path"));
  RPC_TRY(from_id, param_str(call.params, "from_id"));
  RPC_TRY(content, param_str(call.params, "content"));
  RPC_CHECK(require_write(call, *path));
  // The speaker is kept as its own string because it is passed to the operation and then used
  // again in the log line.
  std::string speaker(*from_id);
  RPC_TRY(write, co_await ops::say_document_by_path(call.db, *path, speaker, std::string(*content)));
  QLOG_INFO(kApiTarget, "RPC document write", {"method", "say_document"}, {"path", *path}, {"from_id", speaker});
  co_return revision_reply(write->revision);
}

MethodTask rpc_touch_document(RpcCall& call) {
  RPC_TRY(path, param_path_str(call.params, "path"));
  RPC_CHECK(validate_path(*path));
  RPC_CHECK(require_write(call, *path));
  RPC_TRY(modified_at, rpc_parse_modified_at(call.params));
  RPC_CHECK(co_await call.db.touch_document_by_path(*path, *modified_at));
  // A touch of a directory has no document to report: its revision is null.
  auto meta = co_await ops::document_ref_by_path(call.db, *path);
  // The lookup's failure is not turned into an error: the touch already succeeded, so the reply is
  // a null revision and no log line is written.
  if (!meta) co_return revision_reply(std::nullopt);
  QLOG_INFO(kApiTarget, "RPC document write", {"method", "touch_document"}, {"path", *path});
  co_return revision_reply(meta->revision);
}

MethodTask rpc_delete_document(RpcCall& call) {
  RPC_TRY(path, param_path_str(call.params, "path"));
  RPC_CHECK(require_write(call, *path));
  RPC_TRY(id, co_await ops::resolve_existing_file_path(call.db, *path));
  RPC_CHECK(co_await call.db.delete_document(*id));
  QLOG_INFO(kApiTarget, "RPC document write", {"method", "delete_document"}, {"path", *path}, {"document_id", *id});
  // A successful delete replies with JSON null, not a revision.
  co_return nullptr;
}

// Write permission is checked twice: on the current path, and on the path that the new name forms
// in the same parent. For example, path /a/b.txt with new_name c.txt also checks the path joined
// from /a and c.txt. No log line is written.
MethodTask rpc_rename_document(RpcCall& call) {
  RPC_TRY(path, param_path_str(call.params, "path"));
  RPC_TRY(new_name, param_str(call.params, "new_name"));
  RPC_CHECK(require_write(call, *path));
  RPC_TRY(id, co_await ops::resolve_existing_file_path(call.db, *path));
  RPC_TRY(split, quillstone::split_parent_and_name(*path));
  RPC_CHECK(require_write(call, quillstone::join_child_path(split->parent, *new_name)));
  RPC_TRY(write, co_await call.db.rename_document(*id, std::string(*new_name)));
  co_return revision_reply(write->revision);
}

// Both the source and the destination must be writable. new_path is split into a parent directory
// and a name, so a move can also rename. The split parts are moved into the store call.
MethodTask rpc_move_document(RpcCall& call) {
  RPC_TRY(path, param_path_str(call.params, "path"));
  RPC_TRY(new_path, param_path_str(call.params, "new_path"));
  RPC_CHECK(require_write_both(call, *path, *new_path));
  RPC_TRY(id, co_await ops::resolve_existing_file_path(call.db, *path));
  RPC_TRY(split, quillstone::split_parent_and_name(*new_path));
  RPC_TRY(write, co_await call.db.move_document_to_directory(*id, std::move(split->parent), std::move(split->name)));
  co_return revision_reply(write->revision);
}

}  // namespace quillstone_server::web::rpc
