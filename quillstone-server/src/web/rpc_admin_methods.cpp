// Administration methods: reindex, the ACL methods and the access-key methods. All need
// the admin right (passed without a context); reindex checks it before its parameter, the
// others after theirs.
#include "quillstone-server/src/auth/auth.hpp"
#include "quillstone-server/src/web/rest/views.hpp"
#include "quillstone-server/src/web/rpc_methods.hpp"
#include "quillstone-server/src/web/rpc_params.hpp"
#include "quillstone/src/resource_path.hpp"

namespace quillstone_server::web::rpc {

MethodTask rpc_reindex(RpcCall& call) {
  // Admin is checked before the path parameter is read, so a non-admin caller is denied even when
  // the path is malformed.
  RPC_CHECK(auth::require_admin(call.acl));
  RPC_TRY(path, rpc_opt_path(call.params));
  std::optional<std::string> subtree;
  // A missing path, an empty path or "/" leaves subtree as nullopt. Any other path is normalised
  // and validated first, e.g. {"path": "/notes"}.
  if (*path && !(*path)->empty() && **path != "/") {
    RPC_TRY(normalized, quillstone::normalize_client_path(**path));
    // The normalised form must also parse as a resource path before it is used as the subtree.
    RPC_CHECK(validate_path(*normalized));
    subtree = std::move(*normalized);
  }
  RPC_CHECK(co_await call.db.reindex(std::move(subtree)));
  co_return nullptr;
}

MethodTask rpc_acl_list(RpcCall& call) {
  // acl_list takes no parameters, so any given are rejected. That check comes before the admin
  // check, so a parameter error shows before a denial.
  RPC_CHECK(param_none(call.params, "acl_list"));
  RPC_CHECK(auth::require_admin(call.acl));
  RPC_TRY(rows, co_await call.db.storage.sqlite_acl_list());
  co_return acl_rows_json(std::move(*rows));
}

MethodTask rpc_acl_get(RpcCall& call) {
  RPC_TRY(name, param_str(call.params, "name"));
  RPC_CHECK(auth::require_admin(call.acl));
  RPC_TRY(body, co_await call.db.storage.sqlite_acl_get(std::string(*name)));
  boost::json::object o;
  o["body"] = std::move(*body);
  o["name"] = *name;
  co_return o;
}

MethodTask rpc_acl_put(RpcCall& call) {
  RPC_TRY(name, param_str(call.params, "name"));
  RPC_TRY(body, param_str(call.params, "body"));
  RPC_CHECK(auth::require_admin(call.acl));
  RPC_CHECK(co_await call.db.storage.sqlite_acl_upsert(std::string(*name), std::string(*body)));
  co_return nullptr;
}

MethodTask rpc_acl_destroy(RpcCall& call) {
  RPC_TRY(name, param_str(call.params, "name"));
  RPC_CHECK(auth::require_admin(call.acl));
  RPC_CHECK(co_await call.db.storage.sqlite_acl_delete(std::string(*name)));
  co_return nullptr;
}

MethodTask rpc_psk_list(RpcCall& call) {
  RPC_CHECK(param_none(call.params, "psk_list"));
  RPC_CHECK(auth::require_admin(call.acl));
  RPC_TRY(rows, co_await call.db.storage.sqlite_psk_list());
  // The stored key digest stays out of the reply: a key is shown once, when it is made.
  boost::json::array out;
  // Each row yields only acl_name and name.
  out.reserve(rows->size());
  for (auto& row : *rows) {
    boost::json::object o;
    o["acl_name"] = std::move(row.acl_name);
    o["name"] = std::move(row.name);
    out.push_back(std::move(o));
  }
  co_return out;
}

MethodTask rpc_psk_create(RpcCall& call) {
  RPC_TRY(name, param_str(call.params, "name"));
  RPC_TRY(acl_name, param_str(call.params, "acl_name"));
  RPC_CHECK(auth::require_admin(call.acl));
  // The plain key goes to the insert and into this reply. If the insert fails, e.g. on a duplicate
  // name, the method ends before any key is returned.
  std::string key = auth::generate_psk();
  RPC_CHECK(co_await call.db.storage.sqlite_psk_insert(std::string(*name), std::string(*acl_name), key));
  boost::json::object o;
  o["key"] = std::move(key);
  o["name"] = *name;
  co_return o;
}

MethodTask rpc_psk_destroy(RpcCall& call) {
  RPC_TRY(name, param_str(call.params, "name"));
  RPC_CHECK(auth::require_admin(call.acl));
  RPC_CHECK(co_await call.db.storage.sqlite_psk_delete(std::string(*name)));
  co_return nullptr;
}

}  // namespace quillstone_server::web::rpc
