/*
 * Carries a tool call into the JSON-RPC dispatcher. The call is logged with a summary of its
 * parameters, the caller is authenticated when state.mcp_authenticate is set, and the dispatcher's
 * result or error becomes a ToolOutcome. Failures here come back as tool results with the error
 * flag set, not as JSON-RPC errors.
 */
#include "quillstone-server/src/mcp/bridge.hpp"

#include <array>
#include <optional>

#include <boost/json/array.hpp>

#include "platform/json/writer.hpp"
#include "platform/log/logger.hpp"
#include "quillstone-server/src/auth/auth.hpp"
#include "quillstone-server/src/web/log_summary.hpp"
#include "quillstone-server/src/web/rpc_dispatch.hpp"

namespace quillstone_server::mcp {
namespace {

// Holds the same fifteen names as kFullOnlyTools in the catalogue, in another order. In this file
// the lookup only marks the log entry, so a new full-only tool belongs in both lists.
constexpr std::array<std::string_view, 15> kFullOnlyMethods = {
    "whoami",          "reindex",          "acl_get",         "acl_put",          "acl_list",
    "psk_list",        "psk_create",       "acl_destroy",     "psk_destroy",      "move_document",
    "move_directory",  "delete_document",  "rename_document", "delete_directory", "rename_directory",
};

}  // namespace

bool is_full_only_method(std::string_view method) {
  for (auto m : kFullOnlyMethods) {
    if (m == method) return true;
  }
  return false;
}

std::string format_result_text(const boost::json::value& result) {
  return platform::json::serialize_sorted(result, platform::json::Style::Pretty);
}

boost::json::object tool_result_json(const ToolOutcome& outcome) {
  boost::json::object item;
  item["type"] = "text";
  item["text"] = outcome.text;
  boost::json::object result;
  result["content"] = boost::json::array{std::move(item)};
  result["isError"] = outcome.is_error;
  return result;
}

boost::asio::awaitable<ToolOutcome> mcp_call_rpc(const McpServer& server, const RequestParts& request,
                                                 RpcCall call) {
  const bool full_only = is_full_only_method(call.method);
  {
    std::string summary;
    // The parameters are copied into a value for the summary because call.params is moved into the
    // dispatcher afterwards.
    web::summarize_json_value(boost::json::value(call.params), summary);
    QLOG_INFO("quillstone_server::rpc", "RPC request", {"transport", "mcp"}, {"mcp_full", server.full()},
              {"mcp_full_only_tool", full_only}, {"method", call.method}, {"params", summary});
  }

  const AppState& state = server.state();
  // Stays empty when authentication is off, so the dispatcher then runs with no identity.
  std::optional<quillstone::AclContext> identity;
  if (state.mcp_authenticate) {
    auto resolved = co_await auth::resolve_identity(state.jwt.get(), *state.db, request.headers, true);
    if (!resolved) co_return ToolOutcome{resolved.error().to_string(), true};
    identity = std::move(*resolved);
  }

  auto result = co_await web::dispatch_rpc(state, identity, call.method, std::move(call.params));
  if (!result) co_return ToolOutcome{result.error().to_string(), true};
  co_return ToolOutcome{format_result_text(*result), false};
}

}  // namespace quillstone_server::mcp
