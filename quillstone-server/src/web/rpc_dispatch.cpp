/*
 * Holds the method table and the helpers the method files share. dispatch_rpc asks find_handler to
 * scan the 41-entry name table. On a hit it builds an RpcCall holding the state, the optional
 * AclContext, the name, the params and the database in its coroutine frame, and passes it to the
 * handler by reference. The require_* helpers let every check pass when there is no AclContext.
 * validate_path only reports whether the path parses.
 */
#include "quillstone-server/src/web/rpc_dispatch.hpp"

#include <array>
#include <string>

#include "quillstone-server/src/web/rpc_methods.hpp"
#include "quillstone/src/resource_path.hpp"

namespace quillstone_server::web {
namespace rpc {

tl::expected<void, quillstone::StoreError> require_read(const RpcCall& call, std::string_view path) {
  // An absent context means no authentication ran, so the read is allowed.
  if (!call.acl) return {};
  return quillstone::check_read(*call.acl, path);
}

tl::expected<void, quillstone::StoreError> require_write(const RpcCall& call, std::string_view path) {
  if (!call.acl) return {};
  return quillstone::check_write(*call.acl, path);
}

tl::expected<void, quillstone::StoreError> validate_path(std::string_view path) {
  auto parsed = quillstone::parse_resource_path(path);
  // The parsed value is discarded; callers keep using the string they passed in.
  if (!parsed) return tl::unexpected(std::move(parsed.error()));
  return {};
}

tl::expected<void, quillstone::StoreError> require_write_both(const RpcCall& call, std::string_view path,
                                                              std::string_view new_path) {
  // The order is fixed: both paths must parse, then write on path, then write on new_path. The
  // first failure wins, so a malformed new_path is reported even to a caller who may not write
  // path.
  if (auto v = validate_path(path); !v) return v;
  if (auto v = validate_path(new_path); !v) return v;
  if (auto w = require_write(call, path); !w) return w;
  return require_write(call, new_path);
}

boost::json::object revision_reply(const std::optional<std::string>& revision) {
  boost::json::object o;
  if (revision) {
    o["revision"] = *revision;
  } else {
    // A missing revision is written as an explicit null, so the key is always present, e.g.
    // {"revision": null}.
    o["revision"] = nullptr;
  }
  return o;
}

}  // namespace rpc

namespace {

struct MethodEntry {
  std::string_view name;
  // A plain function pointer, so the table can be constexpr.
  rpc::Handler handler;
};

// The 41 methods; cat and get_document, update_document and replace_document share handlers.
constexpr std::array<MethodEntry, 41> kMethods{{
    {"wc", rpc::rpc_wc},
    {"cat", rpc::rpc_cat},
    {"wait", rpc::rpc_wait},
    {"head", rpc::rpc_head},
    {"tail", rpc::rpc_tail},
    {"grep", rpc::rpc_grep},
    {"stat", rpc::rpc_stat},
    {"test", rpc::rpc_test},
    {"slice", rpc::rpc_slice},
    {"exists", rpc::rpc_exists},
    {"search", rpc::rpc_search},
    {"whoami", rpc::rpc_whoami},
    {"reindex", rpc::rpc_reindex},
    {"acl_get", rpc::rpc_acl_get},
    {"acl_put", rpc::rpc_acl_put},
    {"acl_list", rpc::rpc_acl_list},
    {"psk_list", rpc::rpc_psk_list},
    {"describe", rpc::rpc_describe},
    {"psk_create", rpc::rpc_psk_create},
    {"acl_destroy", rpc::rpc_acl_destroy},
    {"psk_destroy", rpc::rpc_psk_destroy},
    {"put_document", rpc::rpc_put_document},
    {"say_document", rpc::rpc_say_document},
    {"copy_entries", rpc::rpc_copy_entries},
    {"get_document", rpc::rpc_cat},
    {"move_document", rpc::rpc_move_document},
    {"list_directory", rpc::rpc_list_directory},
    {"move_directory", rpc::rpc_move_directory},
    {"list_documents", rpc::rpc_list_documents},
    {"touch_document", rpc::rpc_touch_document},
    {"create_document", rpc::rpc_create_document},
    {"delete_document", rpc::rpc_delete_document},
    {"update_document", rpc::rpc_update_document},
    {"append_document", rpc::rpc_append_document},
    {"rename_document", rpc::rpc_rename_document},
    {"create_directory", rpc::rpc_create_directory},
    {"delete_directory", rpc::rpc_delete_directory},
    {"rename_directory", rpc::rpc_rename_directory},
    {"replace_document", rpc::rpc_update_document},
    {"get_document_ref", rpc::rpc_get_document_ref},
    {"append_if_not_contains", rpc::rpc_append_if_not_contains},
}};

rpc::Handler find_handler(std::string_view method) {
  // This is a quick reject: "wc" is the shortest name at 2 bytes and "append_if_not_contains" the
  // longest at 22. A new name outside 2..22 bytes would never be found unless these bounds change.
  if (method.size() < 2 || method.size() > 22) return nullptr;
  // The scan is linear and compares bytes exactly, so "Cat" is unknown.
  for (const auto& entry : kMethods) {
    if (entry.name == method) return entry.handler;
  }
  return nullptr;
}

}  // namespace

bool is_rpc_method(std::string_view method) { return find_handler(method) != nullptr; }

boost::asio::awaitable<RpcResult> dispatch_rpc(const AppState& state, const std::optional<quillstone::AclContext>& acl,
                                               std::string_view method, boost::json::object params) {
  const rpc::Handler handler = find_handler(method);
  // The name is copied so the error owns it.
  if (handler == nullptr) co_return tl::unexpected(RpcError::unknown(std::string(method)));
  // call and params live in this coroutine frame until the handler's result has been awaited here.
  rpc::RpcCall call{state, acl, method, params, *state.db};
  co_return co_await handler(call);
}

}  // namespace quillstone_server::web
