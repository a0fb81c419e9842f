// The tool catalogue, the input schemas and the fixed texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "platform/json/writer.hpp"
#include "quillstone-server/src/mcp/bridge.hpp"
#include "quillstone-server/src/mcp/catalogue.hpp"
#include "quillstone-server/src/mcp/help_texts.hpp"
#include "quillstone-server/src/mcp/tool_schemas.hpp"

namespace quillstone_server::mcp {
namespace {

// Keeps list_tools' order, so the mode test also checks that order.
std::vector<std::string> names(const McpServer& server) {
  std::vector<std::string> out;
  for (const auto* e : list_tools(server)) out.push_back(e->name);
  return out;
}

// The full router lists 36 tools and the normal one 21; the 15 extra names are those checked as
// full-only at the end of this file.
TEST(McpCatalogue, ToolListsByMode) {
  // Listed alphabetically; EXPECT_EQ on vectors compares order as well as contents, so list_tools
  // must return the names sorted.
  const std::vector<std::string> normal = {
      "append_document", "append_if_not_contains", "create_directory", "create_document", "describe",
      "document_exists", "get_document",           "grep",             "head",            "help",
      "list_directory",  "methods",                "put_document",     "say_document",    "search",
      "server_help",     "slice",                  "stat",             "tail",            "wait",
      "wc"};
  const std::vector<std::string> full = {
      "acl_destroy",     "acl_get",         "acl_list",        "acl_put",          "append_document",
      "append_if_not_contains", "create_directory", "create_document", "delete_directory", "delete_document",
      "describe",        "document_exists", "get_document",    "grep",             "head",
      "help",            "list_directory",  "methods",         "move_directory",   "move_document",
      "psk_create",      "psk_destroy",     "psk_list",        "put_document",     "reindex",
      "rename_directory", "rename_document", "say_document",   "search",           "server_help",
      "slice",           "stat",            "tail",            "wait",             "wc",
      "whoami"};
  // The test only lists tools, so a default AppState and a null help text are enough.
  EXPECT_EQ(names(mcp_tool_router(AppState{}, nullptr, false)), normal);
  EXPECT_EQ(names(mcp_tool_router(AppState{}, nullptr, true)), full);
}

TEST(McpCatalogue, EntriesCarryDescriptionAndSharedSchema) {
  const auto server = mcp_tool_router(AppState{}, nullptr, true);
  for (const auto* e : list_tools(server)) {
    EXPECT_FALSE(e->description.empty()) << e->name;
    // ASSERT stops at the first tool without a schema, before the shared-schema checks.
    ASSERT_TRUE(e->input_schema) << e->name;
  }
  const auto& tools = server.tools();
  // Tools taking the same argument record compare equal on input_schema; help and whoami both take
  // no arguments.
  EXPECT_EQ(tools.at("get_document").entry.input_schema, tools.at("stat").entry.input_schema);
  EXPECT_EQ(tools.at("get_document").entry.input_schema, tools.at("delete_document").entry.input_schema);
  EXPECT_EQ(tools.at("help").entry.input_schema, tools.at("whoami").entry.input_schema);
  EXPECT_EQ(tools.at("wait").entry.description, "Long-poll until document changes or timeout (JSON-RPC wait).");
  EXPECT_EQ(tools.at("document_exists").entry.description, "Whether path is an existing file (JSON-RPC exists).");
  EXPECT_NE(tools.at("append_document").entry.description.find("lines \u2014 use say_document"), std::string::npos);
}

// Serialises with sorted keys so a whole schema compares as one string; an unknown record gives
// "none".
std::string schema_text(std::string_view record) {
  auto schema = tool_input_schema(record);
  if (!schema) return "none";
  return platform::json::serialize_sorted(boost::json::value(*schema));
}

TEST(McpSchemas, Documents) {
  // Shared pieces of the expected texts; because keys are sorted, $defs comes before $schema and
  // both come before properties.
  const std::string dialect = R"("$schema":"https://json-schema.org/draft/2020-12/schema",)";
  const std::string loose_nat =
      R"("$defs":{"LooseNat":{"anyOf":[{"format":"uint32","minimum":0,"type":"integer"},{"type":"string"}]}},)";
  struct Case {
    const char* record;
    std::string expected;
  };
  // Optional fields show a type list with null and default null; TailArg's lines carries no type
  // at all, so any JSON value passes the schema and the tool body checks it.
  const Case cases[] = {
      {"Empty", "{" + dialect + R"("properties":{},"title":"Empty","type":"object"})"},
      {"PathArg", "{" + dialect + R"("properties":{"path":{"type":"string"}},"required":["path"],"title":"PathArg","type":"object"})"},
      {"ListDirectoryArg", "{" + dialect +
                               R"("properties":{"path":{"default":null,"type":["string","null"]}},"title":"ListDirectoryArg","type":"object"})"},
      {"HeadArg", "{" + loose_nat + dialect +
                      R"("properties":{"lines":{"anyOf":[{"$ref":"#/$defs/LooseNat"},{"type":"null"}]},"path":{"type":"string"}},"required":["path"],"title":"HeadArg","type":"object"})"},
      {"SliceArg", "{" + loose_nat + dialect +
                       R"("properties":{"end_line":{"$ref":"#/$defs/LooseNat"},"path":{"type":"string"},"start_line":{"$ref":"#/$defs/LooseNat"}},"required":["path","start_line","end_line"],"title":"SliceArg","type":"object"})"},
      {"TailArg", "{" + dialect +
                      R"("properties":{"lines":{"default":null,"description":"Omitted = GNU default (10). Number, decimal string, or `+N` tail-from-line string."},"path":{"type":"string"}},"required":["path"],"title":"TailArg","type":"object"})"},
      {"GrepArg", "{" + dialect +
                      R"("properties":{"invert_match":{"default":null,"type":["boolean","null"]},"max_matches":{"default":null,"format":"uint64","minimum":0,"type":["integer","null"]},"path":{"type":"string"},"pattern":{"type":"string"}},"required":["path","pattern"],"title":"GrepArg","type":"object"})"},
      {"PathContentCreate", "{" + dialect +
                                R"("properties":{"content":{"type":"string"},"force":{"default":false,"description":"Overwrite existing target when `true`; optional compare-and-swap via `only_if_revision`.","type":"boolean"},"only_if_revision":{"default":null,"description":"When set, asserts the path names an existing file whose current revision matches this UUID string.","type":["string","null"]},"path":{"type":"string"}},"required":["path","content"],"title":"PathContentCreate","type":"object"})"},
      {"PathContentForce", "{" + dialect +
                               "\"properties\":{\"content\":{\"type\":\"string\"},\"force\":{\"default\":false,\"description\":\"Required `true` to mutate an existing document.\\nDefault `false`: existing target \u2192 `Duplicate` (-32002); use this safe default for agents.\\n`true`: legacy upsert semantics (`put_document` replaces body, `append_document` appends bytes).\",\"type\":\"boolean\"},\"only_if_revision\":{\"default\":null,\"description\":\"Compare-and-swap: replace only if the stored revision matches (missing file \u2192 `NotFound`).\",\"type\":[\"string\",\"null\"]},\"path\":{\"type\":\"string\"}},\"required\":[\"path\",\"content\"],\"title\":\"PathContentForce\",\"type\":\"object\"}"},
      {"CreateDirectoryArg", "{" + dialect +
                                 R"("properties":{"description":{"default":null,"type":["string","null"]},"parents":{"default":false,"type":"boolean"},"path":{"type":"string"}},"required":["path"],"title":"CreateDirectoryArg","type":"object"})"},
      {"MoveDirectoryArg", "{" + dialect +
                               R"("properties":{"new_name":{"type":"string"},"new_parent":{"type":"string"},"path":{"type":"string"}},"required":["path","new_parent","new_name"],"title":"MoveDirectoryArg","type":"object"})"},
      {"NoSuchRecord", "none"},
  };
  // Streaming c.record names the failing case.
  for (const auto& c : cases) EXPECT_EQ(schema_text(c.record), c.expected) << c.record;
  // Repeated lookups of one record give equal results.
  EXPECT_EQ(tool_input_schema("PathArg"), tool_input_schema("PathArg"));
}

// Counts newlines plus one, so "a\nb" gives 2 and an empty text gives 1; a trailing newline adds
// an empty last line.
std::size_t count_lines(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

TEST(McpTexts, ByteCountsAndShape) {
  // Exact byte sizes pin the fixed texts, so any edit to them changes these numbers; the full
  // catalogue is 888 bytes longer than the plain one.
  EXPECT_EQ(kCatalogueText.size(), 4201u);
  EXPECT_EQ(catalogue_text(false).size(), 4201u);
  EXPECT_EQ(catalogue_text(true).size(), 5089u);
  EXPECT_EQ(kStandardInstructions.size(), 475u);
  EXPECT_EQ(kFullInstructions.size(), 296u);
  EXPECT_EQ(kHelpText.size(), 5064u);

  // 28 lines means 27 newline characters.
  EXPECT_EQ(count_lines(kHelpText), 28u);
  EXPECT_TRUE(kHelpText.ends_with("(destructive tools, ACL/PSK admin tools, and `whoami` are omitted unless full mode is enabled)."));
  // Three newlines after the block example leave two blank lines before the pointer to `methods`.
  EXPECT_NE(kHelpText.find("For mathematics, Latex formulas allowed as $inline$ or $$block$$\n\n\nCall tool `methods` "),
            std::string_view::npos);
  EXPECT_TRUE(kCatalogueText.ends_with("Otherwise use CLI or REST for those rites.\n"));
  EXPECT_TRUE(catalogue_text(true).ends_with("reindex \u2014 path optional (omit or `/` for full rebuild; subtree otherwise).\n"));
  EXPECT_TRUE(kCatalogueFullSuffix.starts_with("\n\n**mcp.full = true only (trusted / private deployments):**\n\n"));
  // No fixed text may contain a tab or a carriage return.
  for (std::string_view text : {kHelpText, kCatalogueText, kCatalogueFullSuffix, kStandardInstructions, kFullInstructions}) {
    EXPECT_EQ(text.find('\t'), std::string_view::npos);
    EXPECT_EQ(text.find('\r'), std::string_view::npos);
  }
  // The instructions depend only on the full flag.
  EXPECT_EQ(instructions_text(false), kStandardInstructions);
  EXPECT_EQ(instructions_text(true), kFullInstructions);
}

TEST(McpBridge, ResultTextsAndFullOnlyMethods) {
  struct Case {
    const char* name;
    boost::json::value value;
    const char* expected;
  };
  const Case cases[] = {
      {"boolean", true, "true"},
      {"null", nullptr, "null"},
      {"empty object", boost::json::object{}, "{}"},
      {"empty array", boost::json::array{}, "[]"},
      {"sorted and indented",
       boost::json::object{{"size_bytes", 5}, {"accessed_at", 1}, {"list", boost::json::array{1, "a/\u00e9\n"}}},
       "{\n  \"accessed_at\": 1,\n  \"list\": [\n    1,\n    \"a/\u00e9\\n\"\n  ],\n  \"size_bytes\": 5\n}"},
      {"control characters", boost::json::value("\x01\t"), "\"\\u0001\\t\""},
  };
  for (const auto& c : cases) EXPECT_EQ(format_result_text(c.value), c.expected) << c.name;

  // The outcome text becomes one text content item and its flag becomes isError.
  EXPECT_EQ(platform::json::serialize(boost::json::value(tool_result_json(ToolOutcome{"x", true}))),
            R"({"content":[{"type":"text","text":"x"}],"isError":true})");

  // These 15 names match the tools present only in full mode.
  for (const char* m : {"whoami", "reindex", "acl_get", "acl_put", "acl_list", "psk_list", "psk_create", "acl_destroy",
                        "psk_destroy", "move_document", "move_directory", "delete_document", "rename_document",
                        "delete_directory", "rename_directory"}) {
    EXPECT_TRUE(is_full_only_method(m)) << m;
  }
  // Matching is exact and case-sensitive: "Whoami" and the empty name are not full-only, and
  // neither is "exists", the method behind document_exists.
  for (const char* m : {"get_document", "exists", "Whoami", "search", ""}) EXPECT_FALSE(is_full_only_method(m)) << m;
}

}  // namespace
}  // namespace quillstone_server::mcp
