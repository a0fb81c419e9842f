/*
 * Turns one POST /rpc body into one JSON-RPC reply. handle_rpc decodes the body against a strict
 * record spec, checks the version, logs a summary of the parameters and resolves the caller when
 * authentication is on. It then hands the method and its parameter object to dispatch_rpc. Every
 * exit, decode and auth failures included, builds its reply with rpc_reply or rpc_success_reply
 * and writes it with sorted keys as a 200 response, so the HTTP status never carries the outcome.
 */
#include "quillstone-server/src/web/rpc_envelope.hpp"

#include <boost/json/object.hpp>

#include "platform/json/decode.hpp"
#include "platform/json/writer.hpp"
#include "platform/log/logger.hpp"
#include "quillstone-server/src/auth/auth.hpp"
#include "quillstone-server/src/web/log_summary.hpp"
#include "quillstone-server/src/web/rpc_dispatch.hpp"
#include "quillstone-server/src/web/rpc_error.hpp"

namespace quillstone_server::web {
namespace {

constexpr const char* kRpcTarget = "quillstone_server::rpc";

// Built once, as a function-local static whose initialisation is thread-safe, and shared by all
// requests. Unknown members are rejected, "params" takes its default when absent and "id" may be
// missing.
const platform::json::RecordSpec<JsonRpcRequest>& request_spec() {
  static const auto spec = platform::json::RecordSpec<JsonRpcRequest>("JsonRpcRequest")
                               .deny_unknown_fields()
                               .required("jsonrpc", &JsonRpcRequest::jsonrpc)
                               .required("method", &JsonRpcRequest::method)
                               .defaulted("params", &JsonRpcRequest::params)
                               .optional("id", &JsonRpcRequest::id);
  return spec;
}

HttpResponse reply_response(const boost::json::value& reply) {
  // Every reply, error or success, has status 200.
  return HttpResponse::json(200, platform::json::serialize_sorted(reply));
}

}  // namespace

platform::json::Result<JsonRpcRequest> decode_rpc_request(std::string_view body) {
  return platform::json::decode_text(body, request_spec());
}

boost::json::value rpc_reply(const std::optional<boost::json::value>& id, std::int32_t code, std::string message) {
  boost::json::object error;
  error["code"] = code;
  error["message"] = std::move(message);
  boost::json::object reply;
  reply["error"] = std::move(error);
  // An absent id is written as JSON null.
  reply["id"] = id ? *id : boost::json::value(nullptr);
  reply["jsonrpc"] = "2.0";
  return reply;
}

boost::json::value rpc_success_reply(const std::optional<boost::json::value>& id, boost::json::value result) {
  boost::json::object reply;
  reply["id"] = id ? *id : boost::json::value(nullptr);
  reply["jsonrpc"] = "2.0";
  reply["result"] = std::move(result);
  return reply;
}

boost::json::object rpc_params_object(const boost::json::value& params) {
  // An empty object and any non-object params, e.g. an array [1, 2], both give an empty object, so
  // a method never sees positional parameters.
  if (params.is_object() && !params.get_object().empty()) return params.get_object();
  return {};
}

boost::asio::awaitable<HttpResponse> handle_rpc(const AppState& state, HttpRequest& request) {
  auto decoded = decode_rpc_request(request.body);
  // No id is known until decoding succeeds, so the parse error reply carries a null id.
  if (!decoded) co_return reply_response(rpc_reply(std::nullopt, kRpcParseError, decoded.error().text()));
  JsonRpcRequest call = std::move(*decoded);
  // A null id was decoded as absent already; a null params is the same as none.
  if (call.jsonrpc != "2.0") co_return reply_response(rpc_reply(call.id, kRpcInvalidRequest, "invalid jsonrpc version"));

  {
    // Null params are summarised as absent, through a null pointer.
    const std::string summary = summarize_params(call.params.is_null() ? nullptr : &call.params);
    QLOG_INFO(kRpcTarget, "RPC request", {"transport", "http"}, {"method", call.method}, {"params", summary});
  }

  std::optional<quillstone::AclContext> context;
  // "test" skips authentication even when it is on.
  if (state.authenticate && call.method != "test") {
    auto identity = co_await auth::resolve_identity(state.jwt.get(), *state.db, request.headers, true);
    if (!identity) {
      const auto& e = identity.error();
      // Only Unauthorized keeps its own code and bare message. Any other failure while resolving
      // the identity becomes -32603 with the error's text form.
      if (e.kind == quillstone::StoreErrorKind::Unauthorized) {
        co_return reply_response(rpc_reply(call.id, rpc_error_code(e.kind), e.message));
      }
      co_return reply_response(rpc_reply(call.id, -32603, e.to_string()));
    }
    context = std::move(*identity);
  }

  // context stays empty when authentication is off or the method is "test", and then every access
  // check in dispatch passes.
  auto outcome = co_await dispatch_rpc(state, context, call.method, rpc_params_object(call.params));
  if (!outcome) {
    // An unknown method maps to -32601; store errors go through rpc_error_code and
    // rpc_error_message.
    auto [code, message] = rpc_error_reply(outcome.error());
    co_return reply_response(rpc_reply(call.id, code, std::move(message)));
  }
  co_return reply_response(rpc_success_reply(call.id, std::move(*outcome)));
}

}  // namespace quillstone_server::web
