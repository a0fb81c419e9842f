// Internal to the dispatcher: the call record every method handler receives, the handlers
// grouped by the translation unit that holds them, and the helpers they share.
#pragma once

#include <optional>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <tl/expected.hpp>

#include "quillstone-server/src/web/app_state.hpp"
#include "quillstone-server/src/web/rpc_error.hpp"
#include "quillstone/src/acl.hpp"
#include "quillstone/src/db/mod/db.hpp"
#include "quillstone/src/store_error.hpp"

namespace quillstone_server::web::rpc {

struct RpcCall {
  const AppState& state;
  const std::optional<quillstone::AclContext>& acl;
  std::string_view method;
  const boost::json::object& params;
  quillstone::db::Db& db;
};

using MethodTask = boost::asio::awaitable<RpcResult>;
using Handler = MethodTask (*)(RpcCall&);

inline tl::unexpected<RpcError> fail(quillstone::StoreError e) { return tl::unexpected(RpcError::store(std::move(e))); }

// Checks that pass without a context.
tl::expected<void, quillstone::StoreError> require_read(const RpcCall& call, std::string_view path);
tl::expected<void, quillstone::StoreError> require_write(const RpcCall& call, std::string_view path);
// parse_resource_path as a validation only.
tl::expected<void, quillstone::StoreError> validate_path(std::string_view path);
// Both ends of a rename or move: each a valid path, then each writable, in that order.
tl::expected<void, quillstone::StoreError> require_write_both(const RpcCall& call, std::string_view path,
                                                              std::string_view new_path);

// A document's metadata as a result object: accessed_at, created_at, id, modified_at,
// (name,) path, revision, size_bytes.
boost::json::object file_meta_json(const quillstone::db::FileMeta& meta, bool with_name);

// {"revision": text or null}.
boost::json::object revision_reply(const std::optional<std::string>& revision);

// Reading methods.
MethodTask rpc_wc(RpcCall& call);
MethodTask rpc_cat(RpcCall& call);
MethodTask rpc_wait(RpcCall& call);
MethodTask rpc_head(RpcCall& call);
MethodTask rpc_tail(RpcCall& call);
MethodTask rpc_grep(RpcCall& call);
MethodTask rpc_stat(RpcCall& call);
MethodTask rpc_slice(RpcCall& call);
MethodTask rpc_exists(RpcCall& call);
MethodTask rpc_get_document_ref(RpcCall& call);

// Listing, search and identity methods.
MethodTask rpc_test(RpcCall& call);
MethodTask rpc_whoami(RpcCall& call);
MethodTask rpc_search(RpcCall& call);
MethodTask rpc_describe(RpcCall& call);
MethodTask rpc_list_directory(RpcCall& call);
MethodTask rpc_list_documents(RpcCall& call);

// Document write methods.
MethodTask rpc_put_document(RpcCall& call);
MethodTask rpc_create_document(RpcCall& call);
MethodTask rpc_update_document(RpcCall& call);
MethodTask rpc_append_document(RpcCall& call);
MethodTask rpc_append_if_not_contains(RpcCall& call);
MethodTask rpc_say_document(RpcCall& call);
MethodTask rpc_touch_document(RpcCall& call);
MethodTask rpc_delete_document(RpcCall& call);
MethodTask rpc_rename_document(RpcCall& call);
MethodTask rpc_move_document(RpcCall& call);

// Directory and copy methods.
MethodTask rpc_create_directory(RpcCall& call);
MethodTask rpc_delete_directory(RpcCall& call);
MethodTask rpc_rename_directory(RpcCall& call);
MethodTask rpc_move_directory(RpcCall& call);
MethodTask rpc_copy_entries(RpcCall& call);

// Administration methods.
MethodTask rpc_reindex(RpcCall& call);
MethodTask rpc_acl_list(RpcCall& call);
MethodTask rpc_acl_get(RpcCall& call);
MethodTask rpc_acl_put(RpcCall& call);
MethodTask rpc_acl_destroy(RpcCall& call);
MethodTask rpc_psk_list(RpcCall& call);
MethodTask rpc_psk_create(RpcCall& call);
MethodTask rpc_psk_destroy(RpcCall& call);

}  // namespace quillstone_server::web::rpc

// Early returns inside method coroutines: VAR holds the value of a successful EXPR.
#define RPC_TRY(var, expr)                                                             \
  auto var = (expr);                                                                   \
  if (!var) co_return ::quillstone_server::web::rpc::fail(std::move(var.error()))

#define RPC_CHECK(expr)                                                                \
  do {                                                                                 \
    auto rpc_check_ = (expr);                                                          \
    if (!rpc_check_) co_return ::quillstone_server::web::rpc::fail(std::move(rpc_check_.error())); \
  } while (false)
