// Decoding of tool arguments and the method calls the tool bodies build, through the real
// catalogue: each case gives a tool, its arguments and what the call becomes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/json/parse.hpp"
#include "platform/json/writer.hpp"
#include "quillstone-server/src/mcp/catalogue.hpp"
#include "quillstone-server/src/mcp/help_texts.hpp"

namespace quillstone_server::mcp {
namespace {

namespace bj = boost::json;

// Builds the full-mode catalogue with its own help text; the default "deployment help" is what the
// server_help case expects, since server_help returns this text.
McpServer full_server(std::string help = "deployment help") {
  return mcp_tool_router(AppState{}, std::make_shared<const std::string>(std::move(help)), true);
}

// What the plan of one call comes to, as text: "rpc METHOD PARAMS" (params compact and
// sorted), "text ..." / "error ..." for outcomes, "-32602 MESSAGE" for JSON-RPC errors.
std::string plan_text(const McpServer& server, std::string_view tool, const char* arguments_json) {
  // An unknown tool gives a marker text rather than failing, so a misspelt tool name shows up as a
  // plain mismatch.
  auto it = server.tools().find(tool);
  if (it == server.tools().end()) return "no such tool";
  // Stays empty when a case has no arguments, and plan then receives a null pointer rather than an
  // empty object; the cases show this reads like an object with no keys, so get_document reports
  // missing field `path` and list_directory sends {}.
  std::optional<bj::value> arguments;
  if (arguments_json) {
    auto parsed = platform::json::parse(arguments_json);
    // Bad JSON in a case reports itself as the result text instead of aborting the whole loop.
    if (!parsed) return "bad test json: " + parsed.error().text();
    arguments = std::move(*parsed);
  }
  auto plan = it->second.plan(server, arguments ? &*arguments : nullptr);
  // A decode failure becomes its code and message, for example "-32602 failed to deserialize
  // parameters: missing field `path`".
  if (!plan) return std::to_string(plan.error().code) + " " + plan.error().message;
  // A plan is either an RpcCall to forward or a ToolOutcome answered locally; params print with
  // sorted keys, which is why "content" precedes "path" in the write cases whatever order the body
  // builds them in.
  if (auto* call = std::get_if<RpcCall>(&*plan)) {
    return "rpc " + call->method + " " + platform::json::serialize_sorted(bj::value(call->params));
  }
  const auto& outcome = std::get<ToolOutcome>(*plan);
  // An outcome with is_error set prints as "error", else "text"; failures converting head and
  // slice strings and tail values arrive this way, not as -32602.
  return (outcome.is_error ? "error " : "text ") + outcome.text;
}

// One row of the table: a label shown on failure, the tool, the raw arguments JSON and the
// expected plan_text.
struct Case {
  const char* name;
  const char* tool;
  const char* arguments;  // null: no arguments object at all
  const char* expected;
};

// Decoding keeps keys case-sensitive and drops unknown ones; optional booleans such as force and
// recursive become false when absent but reject null, while list_directory and search omit a path
// that is absent, null or empty. With both path and content wrong, the error names content's value
// 2. document_exists forwards as method exists, append_document drops only_if_revision,
// create_directory leaves out parents when false but keeps an empty description, and whoami and
// server_help ignore whatever they are given.
const Case kCases[] = {
    // Records and their keys.
    {"path arg", "get_document", R"({"path":"/a"})", R"(rpc get_document {"path":"/a"})"},
    {"unknown keys ignored", "get_document", R"({"path":"/a","extra":[1,{}]})", R"(rpc get_document {"path":"/a"})"},
    {"keys are case-sensitive", "get_document", R"({"Path":"/a"})",
     "-32602 failed to deserialize parameters: missing field `path`"},
    {"no arguments for a path tool", "get_document", nullptr,
     "-32602 failed to deserialize parameters: missing field `path`"},
    {"no arguments for search", "search", nullptr, "-32602 failed to deserialize parameters: missing field `query`"},
    {"no arguments for acl_put", "acl_put", nullptr, "-32602 failed to deserialize parameters: missing field `name`"},
    {"path of the wrong type", "get_document", R"({"path":5})",
     "-32602 failed to deserialize parameters: invalid type: integer `5`, expected a string"},
    {"arguments not an object", "get_document", R"([1])",
     "-32602 failed to deserialize parameters: invalid type: sequence, expected struct PathArg"},
    {"document_exists sends exists", "document_exists", R"({"path":"/a"})", R"(rpc exists {"path":"/a"})"},
    {"failures in member order", "put_document", R"({"path":1,"content":2})",
     "-32602 failed to deserialize parameters: invalid type: integer `2`, expected a string"},
    {"say without from_id", "say_document", R"({"path":"/a","content":"x"})",
     "-32602 failed to deserialize parameters: missing field `from_id`"},
    {"say with only content", "say_document", R"({"content":"x"})",
     "-32602 failed to deserialize parameters: missing field `path`"},
    {"say", "say_document", R"({"path":"/a","from_id":"bob","content":"hi"})",
     R"(rpc say_document {"content":"hi","from_id":"bob","path":"/a"})"},
    {"acl body must be text", "acl_put", R"({"name":"n","body":{"admin":true}})",
     "-32602 failed to deserialize parameters: invalid type: map, expected a string"},
    {"acl_put", "acl_put", R"({"name":"n","body":"{}"})", R"(rpc acl_put {"body":"{}","name":"n"})"},
    {"psk_create", "psk_create", R"({"name":"k","acl_name":"a"})", R"(rpc psk_create {"acl_name":"a","name":"k"})"},
    {"psk_destroy", "psk_destroy", R"({"name":"k"})", R"(rpc psk_destroy {"name":"k"})"},
    {"acl_get", "acl_get", R"({"name":"a"})", R"(rpc acl_get {"name":"a"})"},
    {"acl_destroy", "acl_destroy", R"({"name":"a"})", R"(rpc acl_destroy {"name":"a"})"},

    // Writes.
    {"put without force", "put_document", R"({"path":"/a","content":"x"})",
     R"(rpc put_document {"content":"x","force":false,"only_if_revision":null,"path":"/a"})"},
    {"put with null force", "put_document", R"({"path":"/a","content":"x","force":null})",
     "-32602 failed to deserialize parameters: invalid type: null, expected a boolean"},
    {"put with revision", "put_document", R"({"path":"/a","content":"x","force":true,"only_if_revision":"r"})",
     R"(rpc put_document {"content":"x","force":true,"only_if_revision":"r","path":"/a"})"},
    {"create with null revision", "create_document", R"({"path":"/a","content":"x","only_if_revision":null})",
     R"(rpc create_document {"content":"x","force":false,"only_if_revision":null,"path":"/a"})"},
    {"append drops the revision", "append_document", R"({"path":"/a","content":"x","only_if_revision":"r"})",
     R"(rpc append_document {"content":"x","force":false,"path":"/a"})"},
    {"append_if_not_contains", "append_if_not_contains", R"({"path":"/a","marker":"m","content":"c"})",
     R"(rpc append_if_not_contains {"content":"c","marker":"m","path":"/a"})"},

    // Directories.
    {"list without path", "list_directory", nullptr, R"(rpc list_directory {})"},
    {"list with empty path", "list_directory", R"({"path":""})", R"(rpc list_directory {})"},
    {"list with null path", "list_directory", R"({"path":null})", R"(rpc list_directory {})"},
    {"list with path", "list_directory", R"({"path":"/a"})", R"(rpc list_directory {"path":"/a"})"},
    {"search with empty path", "search", R"({"query":"q","path":""})", R"(rpc search {"query":"q"})"},
    {"search with path", "search", R"({"query":"q","path":"/d"})", R"(rpc search {"path":"/d","query":"q"})"},
    {"mkdir plain", "create_directory", R"({"path":"/d","parents":false})", R"(rpc create_directory {"path":"/d"})"},
    {"mkdir -p with empty description", "create_directory", R"({"path":"/d","parents":true,"description":""})",
     R"(rpc create_directory {"description":"","parents":true,"path":"/d"})"},
    {"describe read", "describe", R"({"path":"/d"})", R"(rpc describe {"path":"/d"})"},
    {"describe clear", "describe", R"({"path":"/d","description":""})", R"(rpc describe {"description":"","path":"/d"})"},
    {"rmdir default", "delete_directory", R"({"path":"/d"})", R"(rpc delete_directory {"path":"/d","recursive":false})"},
    {"rmdir null recursive", "delete_directory", R"({"path":"/d","recursive":null})",
     "-32602 failed to deserialize parameters: invalid type: null, expected a boolean"},
    {"reindex all", "reindex", nullptr, R"(rpc reindex {})"},
    {"reindex subtree", "reindex", R"({"path":"/d"})", R"(rpc reindex {"path":"/d"})"},
    {"rename_document", "rename_document", R"({"path":"/a","new_name":"b"})",
     R"(rpc rename_document {"new_name":"b","path":"/a"})"},
    {"rename_directory", "rename_directory", R"({"path":"/a","new_path":"/b"})",
     R"(rpc rename_directory {"new_path":"/b","path":"/a"})"},
    {"move_document", "move_document", R"({"path":"/a","new_path":"/b/c"})",
     R"(rpc move_document {"new_path":"/b/c","path":"/a"})"},
    {"move_directory", "move_directory", R"({"path":"/a","new_parent":"/b","new_name":"c"})",
     R"(rpc move_directory {"new_name":"c","new_parent":"/b","path":"/a"})"},
    {"delete_document", "delete_document", R"({"path":"/a"})", R"(rpc delete_document {"path":"/a"})"},
    {"whoami", "whoami", R"({"anything":1})", R"(rpc whoami {})"},
    {"acl_list", "acl_list", nullptr, R"(rpc acl_list {})"},
    {"psk_list", "psk_list", nullptr, R"(rpc psk_list {})"},
    {"stat", "stat", R"({"path":"/a"})", R"(rpc stat {"path":"/a"})"},
    {"wc", "wc", R"({"path":"/a"})", R"(rpc wc {"path":"/a"})"},
    {"wait", "wait", R"({"path":"/a"})", R"(rpc wait {"path":"/a"})"},

    // head: LooseNat decoded, then converted.
    {"head default", "head", R"({"path":"/a"})", R"(rpc head {"path":"/a"})"},
    {"head null lines", "head", R"({"path":"/a","lines":null})", R"(rpc head {"path":"/a"})"},
    {"head plus", "head", R"({"path":"/a","lines":"+7"})", R"(rpc head {"lines":7,"path":"/a"})"},
    {"head padded", "head", R"({"path":"/a","lines":" 12 "})", R"(rpc head {"lines":12,"path":"/a"})"},
    {"head zero", "head", R"({"path":"/a","lines":0})", R"(rpc head {"lines":0,"path":"/a"})"},
    {"head max", "head", R"({"path":"/a","lines":4294967295})", R"(rpc head {"lines":4294967295,"path":"/a"})"},
    {"head too large number", "head", R"({"path":"/a","lines":4294967296})",
     "-32602 failed to deserialize parameters: data did not match any variant of untagged enum LooseNat"},
    {"head too large text", "head", R"({"path":"/a","lines":"4294967296"})",
     R"(error expected non-negative integer string, got "4294967296")"},
    {"head junk text", "head", R"({"path":"/a","lines":"7x"})", R"(error expected non-negative integer string, got "7x")"},
    {"head negative text", "head", R"({"path":"/a","lines":"-1"})",
     R"(error expected non-negative integer string, got "-1")"},
    {"head lone plus", "head", R"({"path":"/a","lines":"+"})", R"(error expected non-negative integer string, got "+")"},
    {"head quoted escapes", "head", R"({"path":"/a","lines":"a\"b\\c\td"})",
     R"(error expected non-negative integer string, got "a\"b\\c\td")"},
    {"head false", "head", R"({"path":"/a","lines":false})",
     "-32602 failed to deserialize parameters: data did not match any variant of untagged enum LooseNat"},
    {"head float", "head", R"({"path":"/a","lines":5.0})",
     "-32602 failed to deserialize parameters: data did not match any variant of untagged enum LooseNat"},
    {"head negative", "head", R"({"path":"/a","lines":-1})",
     "-32602 failed to deserialize parameters: data did not match any variant of untagged enum LooseNat"},

    // slice: aliases, duplicates, order of conversion.
    {"slice aliases", "slice", R"({"path":"/a","from_line":2,"to_line":"4"})",
     R"(rpc slice {"end_line":4,"path":"/a","start_line":2})"},
    {"slice field and alias", "slice", R"({"path":"/a","start_line":1,"from_line":2,"end_line":3})",
     "-32602 failed to deserialize parameters: duplicate field `start_line`"},
    {"slice end and alias", "slice", R"({"path":"/a","start_line":1,"end_line":3,"to_line":4})",
     "-32602 failed to deserialize parameters: duplicate field `end_line`"},
    {"slice without end", "slice", R"({"path":"/a","start_line":1})",
     "-32602 failed to deserialize parameters: missing field `end_line`"},
    {"slice null start", "slice", R"({"path":"/a","start_line":null,"end_line":1})",
     "-32602 failed to deserialize parameters: data did not match any variant of untagged enum LooseNat"},
    {"slice both bad", "slice", R"({"path":"/a","start_line":"a","end_line":"b"})",
     R"(error expected non-negative integer string, got "a")"},

    // tail: any value, read by the body.
    {"tail default", "tail", R"({"path":"/a"})", R"(rpc tail {"lines":10,"path":"/a"})"},
    {"tail null", "tail", R"({"path":"/a","lines":null})", R"(rpc tail {"lines":10,"path":"/a"})"},
    {"tail plus form", "tail", R"({"path":"/a","lines":" +5 "})", R"(rpc tail {"lines":"+5","path":"/a"})"},
    {"tail padded digits", "tail", R"({"path":"/a","lines":" 12 "})", R"(rpc tail {"lines":12,"path":"/a"})"},
    {"tail number", "tail", R"({"path":"/a","lines":3})", R"(rpc tail {"lines":3,"path":"/a"})"},
    {"tail negative text", "tail", R"({"path":"/a","lines":"-3"})",
     R"(error lines: expected integer or '+N' string, got "-3")"},
    {"tail empty text", "tail", R"({"path":"/a","lines":""})", R"(error lines: expected integer or '+N' string, got "")"},
    {"tail too large", "tail", R"({"path":"/a","lines":4294967296})", "error lines out of range"},
    {"tail negative", "tail", R"({"path":"/a","lines":-1})", "error lines: number out of range"},
    {"tail fraction", "tail", R"({"path":"/a","lines":2.5})", "error lines: number out of range"},
    {"tail boolean", "tail", R"({"path":"/a","lines":true})", "error lines: expected number, string, or null"},
    {"tail array", "tail", R"({"path":"/a","lines":[1]})", "error lines: expected number, string, or null"},

    // grep: optional count and flag.
    {"grep defaults", "grep", R"({"path":"/a","pattern":"x"})",
     R"(rpc grep {"invert_match":false,"max_matches":0,"path":"/a","pattern":"x"})"},
    {"grep null flag", "grep", R"({"path":"/a","pattern":"x","invert_match":null,"max_matches":null})",
     R"(rpc grep {"invert_match":false,"max_matches":0,"path":"/a","pattern":"x"})"},
    {"grep largest count", "grep", R"({"path":"/a","pattern":"x","max_matches":18446744073709551615})",
     R"(rpc grep {"invert_match":false,"max_matches":18446744073709551615,"path":"/a","pattern":"x"})"},
    {"grep negative count", "grep", R"({"path":"/a","pattern":"x","max_matches":-1})",
     "-32602 failed to deserialize parameters: invalid value: integer `-1`, expected u64"},
    {"grep fractional count", "grep", R"({"path":"/a","pattern":"x","max_matches":2.5})",
     "-32602 failed to deserialize parameters: invalid type: floating point `2.5`, expected u64"},
    {"grep whole float count", "grep", R"({"path":"/a","pattern":"x","max_matches":2.0})",
     "-32602 failed to deserialize parameters: invalid type: floating point `2.0`, expected u64"},
    {"grep text count", "grep", R"({"path":"/a","pattern":"x","max_matches":"3"})",
     "-32602 failed to deserialize parameters: invalid type: string \"3\", expected u64"},

    // The text tools.
    {"server_help", "server_help", R"({"x":[]})", "text deployment help"},
};

// head accepts JSON integers 0 to 4294967295 when decoding; larger, negative, fractional or
// boolean values fail as -32602, while strings pass decoding and are converted by the body, which
// trims them and allows a leading plus, so " 12 " gives 12, "+7" gives 7, and "7x", "+" or
// "4294967296" give error outcomes quoting the text.
TEST(McpToolCalls, DecodeAndPlan) {
  // slice takes from_line and to_line as aliases of start_line and end_line, reports a duplicate
  // field when one is given under both names, and when both values are bad reports start_line's.
  const auto server = full_server();
  // tail turns absent or null into 10, keeps a trimmed plus form as text (" +5 " becomes "+5") and
  // other digit text as a number (" 12 " becomes 12); grep fills invert_match false and
  // max_matches 0 when absent or null, and takes max_matches only as a JSON integer up to
  // 18446744073709551615, rejecting even 2.0 and the text "3".
  for (const auto& c : kCases) {
    EXPECT_EQ(plan_text(server, c.tool, c.arguments), c.expected) << c.name;
  }
}

// help, server_help and methods answer locally with fixed or configured text instead of forwarding
// a call.
TEST(McpToolCalls, TextToolsAnswerThemselves) {
  // With a null help pointer, server_help answers with an empty text.
  const auto normal = mcp_tool_router(AppState{}, nullptr, false);
  // An empty help string here; only help and methods are checked on this router.
  const auto full = full_server("");
  // help returns the same kHelpText in both modes; only methods differs between them.
  EXPECT_EQ(plan_text(normal, "help", nullptr), "text " + std::string(kHelpText));
  EXPECT_EQ(plan_text(full, "help", nullptr), "text " + std::string(kHelpText));
  EXPECT_EQ(plan_text(normal, "server_help", nullptr), "text ");
  EXPECT_EQ(plan_text(normal, "methods", nullptr), "text " + std::string(kCatalogueText));
  // In full mode methods appends kCatalogueFullSuffix to the plain catalogue.
  EXPECT_EQ(plan_text(full, "methods", nullptr),
            "text " + std::string(kCatalogueText) + std::string(kCatalogueFullSuffix));
}

}  // namespace
}  // namespace quillstone_server::mcp
