/*
 * Answers the JSON-RPC messages of an MCP session. parse_mcp_message turns one POST body into a
 * request, notification or response; answer_request then switches on the method name, records the
 * client on initialize, serves the tool list from the catalogue and routes tools/call through the
 * bridge's run_tool. Each answer is a complete envelope built by success_response or
 * error_response that echoes the request id.
 */
#include "quillstone-server/src/mcp/service.hpp"

#include <boost/json/array.hpp>

#include "platform/json/parse.hpp"
#include "quillstone-server/src/mcp/bridge.hpp"
#include "quillstone-server/src/mcp/catalogue.hpp"
#include "quillstone-server/src/mcp/help_texts.hpp"

#ifndef QUILL_VERSION
// Fallback server version reported in serverInfo when the build does not define QUILL_VERSION.
#define QUILL_VERSION "0.0.0"
#endif

namespace quillstone_server::mcp {
namespace {

namespace bj = boost::json;

bj::object success_response(const bj::value& id, bj::object result) {
  bj::object out;
  out["jsonrpc"] = "2.0";
  out["id"] = id;
  out["result"] = std::move(result);
  return out;
}

// Only strings and integers are accepted as ids; null, booleans, floating-point numbers, arrays
// and objects make parse_mcp_message reject a request, so each id echoed back is one of these
// kinds.
bool valid_id(const bj::value& id) { return id.is_string() || id.is_int64() || id.is_uint64(); }

bj::object tool_list(const McpServer& server) {
  bj::array tools;
  for (const ToolEntry* entry : list_tools(server)) {
    bj::object t;
    t["name"] = entry->name;
    t["description"] = entry->description;
    // A tool registered without a schema is still listed with the minimal object schema, so
    // clients never see an empty inputSchema.
    t["inputSchema"] = entry->input_schema ? *entry->input_schema : bj::object{{"type", "object"}};
    tools.push_back(std::move(t));
  }
  return bj::object{{"tools", std::move(tools)}};
}

boost::asio::awaitable<bj::object> call_tool(const McpServer& server, const RequestParts& request,
                                             const McpMessage& message) {
  const bj::object* params = message.params.if_object();
  const bj::value* name = params ? params->if_contains("name") : nullptr;
  if (!name || !name->is_string()) {
    co_return error_response(message.id, kInvalidParams, "invalid params: tools/call needs a tool `name`");
  }
  const bj::value* arguments = params->if_contains("arguments");
  // An explicit null arguments value is treated like absent arguments, so the tool planner
  // receives nullptr in both cases.
  if (arguments && arguments->is_null()) arguments = nullptr;
  const std::string_view tool_name = name->get_string();
  auto it = server.tools().find(tool_name);
  // A known tool called with a task member is refused before it runs; an unknown tool name is
  // answered with -32602 "tool not found", keeping -32601 for unknown methods.
  if (it != server.tools().end() && params->contains("task")) {
    co_return error_response(message.id, kInvalidParams, "Tool does not support task-based invocation");
  }
  if (it == server.tools().end()) co_return error_response(message.id, kInvalidParams, "tool not found");
  auto outcome = co_await run_tool(server, it->second, &request, arguments);
  // A failure before the tool body starts becomes a JSON-RPC error; an outcome, whether its
  // is_error flag is set or not, goes into a success result via tool_result_json.
  if (!outcome) co_return error_response(message.id, outcome.error().code, std::move(outcome.error().message));
  co_return success_response(message.id, tool_result_json(*outcome));
}

}  // namespace

bj::object error_response(const bj::value& id, std::int32_t code, std::string message) {
  bj::object error;
  error["code"] = code;
  error["message"] = std::move(message);
  bj::object out;
  out["jsonrpc"] = "2.0";
  out["id"] = id;
  out["error"] = std::move(error);
  return out;
}

// Checks run in order: JSON syntax, batch arrays, object shape, then the exact version string
// "2.0". A message with a method is a notification without an id and a request with one; otherwise
// an id plus result or error makes a response. Example: {"jsonrpc":"2.0","method":"ping"} is a
// notification, adding "id":1 makes it a request, and {"jsonrpc":"2.0","id":1,"result":{}} is a
// response.
tl::expected<McpMessage, std::string> parse_mcp_message(std::string_view body) {
  auto parsed = platform::json::parse(body);
  if (!parsed) return tl::unexpected(parsed.error().text());
  if (parsed->is_array()) return tl::unexpected(std::string("batched messages are not supported"));
  const bj::object* obj = parsed->if_object();
  if (!obj) return tl::unexpected(std::string("a JSON-RPC message must be an object"));
  const bj::value* version = obj->if_contains("jsonrpc");
  if (!version || !version->is_string() || version->get_string() != "2.0") {
    return tl::unexpected(std::string("invalid jsonrpc version"));
  }
  McpMessage m;
  const bj::value* id = obj->if_contains("id");
  if (const bj::value* method = obj->if_contains("method")) {
    if (!method->is_string()) return tl::unexpected(std::string("`method` must be a string"));
    m.method = std::string(method->get_string());
    if (const bj::value* params = obj->if_contains("params")) m.params = *params;
    // params stays null when absent; an array or scalar params value is rejected.
    if (!m.params.is_null() && !m.params.is_object()) {
      return tl::unexpected(std::string("`params` must be an object"));
    }
    if (id == nullptr) {
      m.kind = McpMessage::Kind::Notification;
      return m;
    }
    if (!valid_id(*id)) return tl::unexpected(std::string("`id` must be a string or an integer"));
    m.kind = McpMessage::Kind::Request;
    m.id = *id;
    return m;
  }
  if (id && (obj->contains("result") || obj->contains("error"))) {
    m.kind = McpMessage::Kind::Response;
    m.id = *id;
    return m;
  }
  return tl::unexpected(std::string("data did not match any JSON-RPC message kind"));
}

bj::object initialize_result(const McpServer& server) {
  bj::object result;
  result["protocolVersion"] = kProtocolVersion;
  result["capabilities"] = bj::object{{"tools", bj::object{}}};
  result["serverInfo"] = bj::object{{"name", kServerName}, {"version", QUILL_VERSION}};
  result["instructions"] = instructions_text(server.full());
  return result;
}

boost::asio::awaitable<bj::object> answer_request(const McpServer& server, Session& session,
                                                  const RequestParts& request, const McpMessage& message) {
  const std::string& method = message.method;
  if (method == "initialize") {
    if (const bj::object* params = message.params.if_object()) {
      // clientInfo is stored on the session only when present; the reply to initialize is the same
      // either way.
      if (const bj::value* info = params->if_contains("clientInfo")) session.record_client(*info);
    }
    co_return success_response(message.id, initialize_result(server));
  }
  if (method == "ping") co_return success_response(message.id, bj::object{});
  if (method == "tools/list") co_return success_response(message.id, tool_list(server));
  if (method == "tools/call") co_return co_await call_tool(server, request, message);
  if (method == "completion/complete") {
    co_return success_response(message.id, bj::object{{"completion", bj::object{{"values", bj::array{}}}}});
  }
  if (method == "prompts/list") co_return success_response(message.id, bj::object{{"prompts", bj::array{}}});
  if (method == "resources/list") co_return success_response(message.id, bj::object{{"resources", bj::array{}}});
  if (method == "resources/templates/list") {
    co_return success_response(message.id, bj::object{{"resourceTemplates", bj::array{}}});
  }
  // Any other method gets -32601 with the method name itself as the error message.
  co_return error_response(message.id, kMethodNotFound, method);
}

}  // namespace quillstone_server::mcp
