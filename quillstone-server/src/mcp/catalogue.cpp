/*
 * Builds the MCP tool set of one server and runs its calls. Each tool pairs a name, a description
 * from kDescriptions, an input schema found by the name of its argument record, and a planner. A
 * planner decodes the arguments and yields either a finished ToolOutcome or one RpcCall. run_tool
 * returns the outcome directly and passes the call to the bridge, which authenticates and
 * dispatches it. Without full mode the tools named in kFullOnlyTools are erased after the whole
 * set is built.
 */
#include "quillstone-server/src/mcp/catalogue.hpp"

#include <algorithm>
#include <utility>

#include "quillstone-server/src/mcp/bridge.hpp"
#include "quillstone-server/src/mcp/tool_args.hpp"
#include "quillstone-server/src/mcp/tool_bodies.hpp"

namespace quillstone_server::mcp {
namespace {

// Ties a tool name to the text agents see. description_of matches on name, so a tool missing here
// gets an empty description rather than an error.
struct Description {
  std::string_view name;
  std::string_view text;
};

// What each tool tells agents about itself, in registration order.
constexpr Description kDescriptions[] = {
    {"help", R"QS(Base help: Quillstone as fs-like shared librarium for spirits, plus a one-line tool index. For full parameter shapes call `methods`.)QS"},
    {"server_help", R"QS(Optional deployment help text from config `server_help` path; empty string when unset.)QS"},
    {"methods", R"QS(Terse catalog of MCP tools and JSON parameter fields (matches JSON-RPC where applicable).)QS"},
    {"get_document", R"QS(Read full document body and metadata (JSON-RPC get_document).)QS"},
    {"put_document", R"QS(Write `content` to `path` (JSON-RPC put_document). **Default safe**: errors with `Duplicate` (-32002) if the document already exists; pass `force=true` to deliberately overwrite an existing body. Missing target is always created. The check-and-create is atomic at the storage layer (SQLite UNIQUE constraint), so concurrent callers cannot both win when `force=false`.)QS"},
    {"create_document", R"QS(Create a new file (JSON-RPC create_document). Optional force + only_if_revision for guarded overwrite.)QS"},
    {"append_document", R"QS(Append bytes to document (JSON-RPC append_document). Not for chat/meeting lines — use say_document so from_id is recorded. **Default safe**: errors with `Duplicate` (-32002) if the document already exists; pass `force=true` to deliberately append to an existing body. Missing target is always created. With `force=true` the call appends — it does not replace; use put_document for full replacement.)QS"},
    {"append_if_not_contains", R"QS(Append `content` only if `marker` is not already a substring of the document body (JSON-RPC append_if_not_contains). Per-document lock; document must exist; returns JSON boolean true when appended, false when skipped.)QS"},
    {"say_document", R"QS(Append a markdown chat block; **preferred for meetings and conversations** — `from_id` is the sender nickname recorded in the appended block. Do not include your nickname in `content` (JSON-RPC say_document).)QS"},
    {"list_directory", R"QS(List entries under a directory (JSON-RPC list_directory); each row includes modified_at. Tree-walk / "find by listing" — there is no separate MCP find tool.)QS"},
    {"search", R"QS(Indexed full-text search across document bodies (JSON-RPC search); optional path limits subtree. For path/name in the tree use list_directory; for line-regex in one file use grep.)QS"},
    {"create_directory", R"QS(Create a directory (JSON-RPC create_directory). Optional parents=true creates missing ancestors (mkdir -p).)QS"},
    {"describe", R"QS(Get or set `description` on a file or directory (JSON-RPC describe). Omit `description` to read; pass a string to set; empty string clears.)QS"},
    {"document_exists", R"QS(Whether path is an existing file (JSON-RPC exists).)QS"},
    {"stat", R"QS(File metadata and line count (JSON-RPC stat).)QS"},
    {"wc", R"QS(Line/word/byte counts (JSON-RPC wc).)QS"},
    {"head", R"QS(First N logical lines (JSON-RPC head). `lines` optional (default 10); number or string integer. `0` returns no lines.)QS"},
    {"tail", R"QS(Tail of file (JSON-RPC tail). `lines` optional (default 10 last lines); number, string integer (`0` = no lines), or '+N' from-line.)QS"},
    {"slice", R"QS(Inclusive 1-based line range (JSON-RPC slice). `start_line`/`end_line` or `from_line`/`to_line`; number or string integer.)QS"},
    {"grep", R"QS(Regex line matches within one document (JSON-RPC grep); max_matches 0 = unlimited. Not indexed repo-wide search — use search; not tree listing — use list_directory.)QS"},
    {"wait", R"QS(Long-poll until document changes or timeout (JSON-RPC wait).)QS"},
    {"whoami", R"QS(Resolved ACL identity JSON (`whoami` RPC). **Registered only when `mcp.full = true` in server config.** Valid `X-Auth-Key` or assertion header required when `[mcp].authenticate=true`.)QS"},
    {"acl_list", R"QS(List ACL definitions (`acl_list`). **Registered only when `mcp.full = true`.** Admin ACL required when `[mcp].authenticate=true`.)QS"},
    {"acl_get", R"QS(Fetch one ACL body JSON (`acl_get`). **Registered only when `mcp.full = true`.** Admin when auth on.)QS"},
    {"acl_put", R"QS(Upsert ACL (`acl_put`); body must be valid ACL JSON. **Registered only when `mcp.full = true`.** Admin when auth on.)QS"},
    {"acl_destroy", R"QS(Delete ACL and cascade keys (`acl_destroy`). **Registered only when `mcp.full = true`.** Admin when auth on.)QS"},
    {"psk_list", R"QS(List PSK rows (`psk_list`). **Registered only when `mcp.full = true`.** Admin when auth on. Requires `X-Auth-Key` or assertion when `[mcp].authenticate=true`.)QS"},
    {"psk_create", R"QS(Create PSK for ACL (`psk_create`). **Registered only when `mcp.full = true`.** Admin when auth on. Returns the new key — store as `X-Auth-Key` for subsequent MCP/RPC requests when server auth is enabled.)QS"},
    {"psk_destroy", R"QS(Delete PSK (`psk_destroy`). **Registered only when `mcp.full = true`.** Admin when auth on. Requires `X-Auth-Key` or assertion when `[mcp].authenticate=true`.)QS"},
    {"delete_document", R"QS(Delete a file (JSON-RPC delete_document). **Registered only when `mcp.full = true` in server config.**)QS"},
    {"delete_directory", R"QS(Delete a directory (JSON-RPC delete_directory). **Registered only when `mcp.full = true`.**)QS"},
    {"rename_document", R"QS(Rename a file's last segment (JSON-RPC rename_document). **Registered only when `mcp.full = true`.**)QS"},
    {"rename_directory", R"QS(Rename/move a directory by full new_path (JSON-RPC rename_directory). **Registered only when `mcp.full = true`.**)QS"},
    {"move_document", R"QS(Move a file to a new absolute file path (JSON-RPC move_document). **Registered only when `mcp.full = true`.**)QS"},
    {"move_directory", R"QS(Move a directory under a new parent with a new leaf name (JSON-RPC move_directory). **Registered only when `mcp.full = true`.**)QS"},
    {"reindex", R"QS(Rebuild search index (JSON-RPC reindex); optional path limits subtree. **Registered only when `mcp.full = true`.**)QS"},
};

std::string_view description_of(std::string_view name) {
  for (const auto& d : kDescriptions) {
    if (d.name == name) return d.text;
  }
  return {};
}

// The arguments of a call as the tool's record, or the -32602 error the call ends with.
template <class R>
tl::expected<R, McpError> mcp_tool_params(const boost::json::value* arguments) {
  // Decoding failures keep their detail: the message from deserialize_failure_message goes out
  // with kInvalidParams, so the caller gets a JSON-RPC error, not a tool result.
  auto record = decode_tool_arguments<R>(arguments);
  if (!record) return tl::unexpected(McpError{kInvalidParams, deserialize_failure_message(record.error())});
  return std::move(*record);
}

// A tool that sends one dispatcher method: decode, then plan.
template <class R>
ToolPlanner rpc_planner(BodyPlan (*plan)(const R&)) {
  // The planner captures only the plain function pointer, so copies hold no other state. The two
  // failure paths differ: bad arguments end as a -32602 JSON-RPC error, while an error from the
  // plan function becomes a tool result with isError set and never reaches the dispatcher.
  return [plan](const McpServer&, const boost::json::value* arguments) -> tl::expected<ToolPlan, McpError> {
    auto record = mcp_tool_params<R>(arguments);
    if (!record) return tl::unexpected(std::move(record.error()));
    auto planned = plan(*record);
    if (!planned) return ToolPlan(ToolOutcome{std::move(planned.error()), true});
    return ToolPlan(std::move(*planned));
  };
}

// A tool that answers with a text of its own.
ToolPlanner text_planner(std::string (*body)(const McpServer&)) {
  // Text tools still decode their arguments against the Empty record, so malformed arguments fail
  // with -32602 like any other tool. The body's text is always reported as a success.
  return [body](const McpServer& server, const boost::json::value* arguments) -> tl::expected<ToolPlan, McpError> {
    auto record = mcp_tool_params<Empty>(arguments);
    if (!record) return tl::unexpected(std::move(record.error()));
    return ToolPlan(ToolOutcome{body(server), false});
  };
}

// Adapts help_body, which takes no server, to the planner's function-pointer signature.
std::string help_text_body(const McpServer&) { return help_body(); }

struct ToolDef {
  std::string_view name;
  // Selects the advertised input schema. It must name the record that the planner's plan function
  // takes, since the schema and the decoding are chosen separately.
  std::string_view record;
  ToolPlanner plan;
};

// Lists thirty-six tools in the same order as kDescriptions. This order does not decide the
// listing, which list_tools sorts by name.
std::vector<ToolDef> tool_definitions() {
  return {
      {"help", "Empty", text_planner(help_text_body)},
      {"server_help", "Empty", text_planner(server_help_body)},
      {"methods", "Empty", text_planner(methods_body)},
      {"get_document", "PathArg", rpc_planner(plan_get_document)},
      {"put_document", "PathContentForce", rpc_planner(plan_put_document)},
      {"create_document", "PathContentCreate", rpc_planner(plan_create_document)},
      {"append_document", "PathContentForce", rpc_planner(plan_append_document)},
      {"append_if_not_contains", "PathMarkerContent", rpc_planner(plan_append_if_not_contains)},
      {"say_document", "SayArg", rpc_planner(plan_say_document)},
      {"list_directory", "ListDirectoryArg", rpc_planner(plan_list_directory)},
      {"search", "SearchArg", rpc_planner(plan_search)},
      {"create_directory", "CreateDirectoryArg", rpc_planner(plan_create_directory)},
      {"describe", "DescribeArg", rpc_planner(plan_describe)},
      {"document_exists", "PathArg", rpc_planner(plan_document_exists)},
      {"stat", "PathArg", rpc_planner(plan_stat)},
      {"wc", "PathArg", rpc_planner(plan_wc)},
      {"head", "HeadArg", rpc_planner(plan_head)},
      {"tail", "TailArg", rpc_planner(plan_tail)},
      {"slice", "SliceArg", rpc_planner(plan_slice)},
      {"grep", "GrepArg", rpc_planner(plan_grep)},
      {"wait", "PathArg", rpc_planner(plan_wait)},
      {"whoami", "Empty", rpc_planner(plan_whoami)},
      {"acl_list", "Empty", rpc_planner(plan_acl_list)},
      {"acl_get", "AclNameArg", rpc_planner(plan_acl_get)},
      {"acl_put", "AclPutArg", rpc_planner(plan_acl_put)},
      {"acl_destroy", "AclNameArg", rpc_planner(plan_acl_destroy)},
      {"psk_list", "Empty", rpc_planner(plan_psk_list)},
      {"psk_create", "PskCreateArg", rpc_planner(plan_psk_create)},
      {"psk_destroy", "PskDestroyArg", rpc_planner(plan_psk_destroy)},
      {"delete_document", "PathArg", rpc_planner(plan_delete_document)},
      {"delete_directory", "DeleteDirectoryArg", rpc_planner(plan_delete_directory)},
      {"rename_document", "RenameDocumentArg", rpc_planner(plan_rename_document)},
      {"rename_directory", "RenameDirectoryArg", rpc_planner(plan_rename_directory)},
      {"move_document", "MoveDocumentArg", rpc_planner(plan_move_document)},
      {"move_directory", "MoveDirectoryArg", rpc_planner(plan_move_directory)},
      {"reindex", "ReindexArg", rpc_planner(plan_reindex)},
  };
}

// Left out of the set unless full mode is on, in this order.
constexpr std::string_view kFullOnlyTools[] = {
    "delete_document", "delete_directory", "rename_document", "rename_directory", "move_document",
    "move_directory",  "reindex",          "whoami",          "acl_list",         "acl_get",
    "acl_put",         "acl_destroy",      "psk_list",        "psk_create",       "psk_destroy",
};

// The name of the type that carries the HTTP request head, for the missing-extension error.
constexpr std::string_view kRequestPartsTypeName = "quillstone_server::mcp::RequestParts";

}  // namespace

// A null help pointer is replaced by an empty string, so the server always holds a text. full is
// also handed to the server, whose full() the bridge logs with each call.
McpServer mcp_tool_router(AppState state, std::shared_ptr<const std::string> help, bool full) {
  auto tools = std::make_shared<ToolSet>();
  // The vector returned by tool_definitions lives for the whole loop, so each planner can be moved
  // out of it.
  for (auto& def : tool_definitions()) {
    Tool tool;
    tool.entry.name = std::string(def.name);
    tool.entry.description = std::string(description_of(def.name));
    tool.entry.input_schema = tool_input_schema(def.record);
    tool.plan = std::move(def.plan);
    tools->emplace(tool.entry.name, std::move(tool));
  }
  // Full-only tools are built and then erased, so every description and schema is looked up in
  // both modes. find guards the erase, so a name absent from the set is skipped. With full false,
  // the 36 tools drop to 21.
  if (!full) {
    for (auto name : kFullOnlyTools) {
      auto it = tools->find(name);
      if (it != tools->end()) tools->erase(it);
    }
  }
  if (!help) help = std::make_shared<const std::string>();
  return McpServer(std::move(state), std::move(tools), std::move(help), full);
}

// Returns pointers into the server's own tool set, so they stay valid only as long as that server.
// Comparing as string_view orders by bytes, for example acl_destroy, acl_get, acl_list, acl_put.
std::vector<const ToolEntry*> list_tools(const McpServer& server) {
  std::vector<const ToolEntry*> out;
  for (const auto& [name, tool] : server.tools()) out.push_back(&tool.entry);
  // std::map orders std::string keys by their bytes with the shorter name first on an
  // equal prefix; sorting again keeps that order explicit whatever the container.
  std::sort(out.begin(), out.end(), [](const ToolEntry* a, const ToolEntry* b) {
    return std::string_view(a->name) < std::string_view(b->name);
  });
  return out;
}

boost::asio::awaitable<tl::expected<ToolOutcome, McpError>> run_tool(const McpServer& server, const Tool& tool,
                                                                     const RequestParts* request,
                                                                     const boost::json::value* arguments) {
  // The request head is checked first, so a call without it fails with -32602 even when its
  // arguments are also wrong.
  if (request == nullptr) {
    co_return tl::unexpected(McpError{kInvalidParams, "missing extension " + std::string(kRequestPartsTypeName)});
  }
  // Planning runs synchronously; only an RpcCall leads to an await.
  auto plan = tool.plan(server, arguments);
  if (!plan) co_return tl::unexpected(std::move(plan.error()));
  // Text tools and failed plans end here, without authentication and without the RPC log entry
  // that the bridge writes. For example, help answers even when [mcp].authenticate is on and no
  // key is sent.
  if (auto* outcome = std::get_if<ToolOutcome>(&*plan)) co_return std::move(*outcome);
  // With a ToolOutcome ruled out, the plan is taken as an RpcCall and moved to the bridge, which
  // logs, authenticates and dispatches it.
  co_return co_await mcp_call_rpc(server, *request, std::move(std::get<RpcCall>(*plan)));
}

}  // namespace quillstone_server::mcp
