// dispatch_rpc: runs one named JSON-RPC method with its named parameters. It reads the
// parameters, checks the caller's rights, calls the database facade, a path operation or a
// store operation and turns the outcome into a JSON value (objects keyed in ascending byte
// order when written with serialize_sorted) or an error. POST /rpc and the MCP tool bridge
// both call it; nothing inside depends on which one did.
//
// The method name is matched byte for byte against the table of 41 methods; any other name
// ends the call at once with the unknown-method error. Without an AclContext (no
// authentication took place) every access check passes.
//
// Thread-safety: any number of dispatches run at once; AppState and the context are only read.
#pragma once

#include <optional>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>

#include "quillstone-server/src/web/app_state.hpp"
#include "quillstone-server/src/web/rpc_error.hpp"
#include "quillstone/src/acl.hpp"

namespace quillstone_server::web {

boost::asio::awaitable<RpcResult> dispatch_rpc(const AppState& state, const std::optional<quillstone::AclContext>& acl,
                                               std::string_view method, boost::json::object params);

// Whether the name is one of the 41 methods.
bool is_rpc_method(std::string_view method);

}  // namespace quillstone_server::web
