// The JSON-RPC 2.0 envelope of POST /rpc: the request record, the reply objects and the
// handler that ties decoding, the version check, the request log event, authentication
// and the dispatcher together.
//
// One request carries one call (no batches). Every outcome is a 200 reply with the content
// type "application/json" whose body is {"error"|"result", "id", "jsonrpc"} written with
// its keys in ascending byte order, compactly. The method "test" is never authenticated.
//
// Thread-safety: pure functions and a handler that shares AppState read-only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "platform/json/error.hpp"
#include "quillstone-server/src/web/app_state.hpp"
#include "quillstone-server/src/web/http_message.hpp"

namespace quillstone_server::web {

// The decoded request body: an object of these four members (no others) or the array
// [jsonrpc, method, params, id]. Absent and null `params` and `id` count as absent.
struct JsonRpcRequest {
  std::string jsonrpc;
  std::string method;
  boost::json::value params;                // null when absent
  std::optional<boost::json::value> id;
};

// Decodes a body strictly (nesting limit 128, nothing but white space after the value).
platform::json::Result<JsonRpcRequest> decode_rpc_request(std::string_view body);

// {"error": {"code", "message"}, "id", "jsonrpc": "2.0"}; a missing id is null.
boost::json::value rpc_reply(const std::optional<boost::json::value>& id, std::int32_t code, std::string message);
// {"id", "jsonrpc": "2.0", "result"}.
boost::json::value rpc_success_reply(const std::optional<boost::json::value>& id, boost::json::value result);

// The parameters a method receives: the object when `params` is a non-empty object, else
// an empty object.
boost::json::object rpc_params_object(const boost::json::value& params);

// The handler of POST /rpc.
boost::asio::awaitable<HttpResponse> handle_rpc(const AppState& state, HttpRequest& request);

}  // namespace quillstone_server::web
