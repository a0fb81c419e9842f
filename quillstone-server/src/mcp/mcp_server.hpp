// McpServer: what every MCP session shares: a copy of the server state, the tool set, the
// deployment's help text and the full-mode flag. Built once per listener by the tool
// catalogue (catalogue.hpp), copied into each session, never changed; copies share the
// tool set and the help text by reference counting.
//
// Also the plain values that pass between the transport, the tool routes and the bridge:
// the head of the HTTP request that carried a call, a tool outcome, and the JSON-RPC error
// of a call that fails before its tool body starts.
//
// Thread-safety: immutable after construction; any number of threads may read it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <tl/expected.hpp>

#include "quillstone-server/src/mcp/tool_schemas.hpp"
#include "quillstone-server/src/web/app_state.hpp"
#include "quillstone-server/src/web/http_message.hpp"

namespace quillstone_server::mcp {

// The head of the HTTP request that carried an MCP message: method, target and headers.
struct RequestParts {
  std::string method;
  std::string target;
  web::HeaderMap headers;
};

// The outcome of a tool body: a text, or an error text (`is_error`).
struct ToolOutcome {
  std::string text;
  bool is_error = false;
  friend bool operator==(const ToolOutcome&, const ToolOutcome&) = default;
};

// A JSON-RPC error answer of a tools/call request (code and message, no data).
struct McpError {
  std::int32_t code = 0;
  std::string message;
  friend bool operator==(const McpError&, const McpError&) = default;
};

inline constexpr std::int32_t kInvalidParams = -32602;
inline constexpr std::int32_t kMethodNotFound = -32601;

// One method call of the JSON-RPC dispatcher that a tool body hands to the bridge.
struct RpcCall {
  std::string method;
  boost::json::object params;
};

class McpServer;

// What a tool does with one call once its arguments are decoded: either a method call for
// the bridge or an outcome of its own (the text tools, a bad line count).
using ToolPlan = std::variant<RpcCall, ToolOutcome>;
using ToolPlanner = std::function<tl::expected<ToolPlan, McpError>(const McpServer&, const boost::json::value*)>;

struct ToolEntry {
  std::string name;
  std::string description;
  SchemaRef input_schema;
};

struct Tool {
  ToolEntry entry;
  ToolPlanner plan;  // decodes the arguments (the -32602 errors) and plans the call
};

using ToolSet = std::map<std::string, Tool, std::less<>>;

class McpServer {
 public:
  McpServer(AppState state, std::shared_ptr<const ToolSet> tools, std::shared_ptr<const std::string> help, bool full)
      : state_(std::move(state)), tools_(std::move(tools)), help_(std::move(help)), full_(full) {}

  const AppState& state() const { return state_; }
  const ToolSet& tools() const { return *tools_; }
  const std::string& help() const { return *help_; }
  bool full() const { return full_; }

 private:
  AppState state_;
  std::shared_ptr<const ToolSet> tools_;
  std::shared_ptr<const std::string> help_;
  bool full_ = false;
};

}  // namespace quillstone_server::mcp
