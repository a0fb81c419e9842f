/*
 * Builds the JSON Schema of each tool argument record from a table that gives each record an
 * ordered list of fields. Each field has a Kind, which subschema turns into a property and a
 * required flag, and build puts these together into the record's schema object. build_all makes
 * every record's schema once and maps its name to a shared, read-only object. tool_input_schema
 * keeps that map in a function-local static, so it is built on the first call, and every later
 * call returns the same pointers.
 */
#include "quillstone-server/src/mcp/tool_schemas.hpp"

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

namespace quillstone_server::mcp {
namespace {

namespace bj = boost::json;

// Description texts attached to a few fields; the two force-flag texts differ between
// create_document and put/append.
const char* const kPathCreateForce =
    "Overwrite existing target when `true`; optional compare-and-swap via `only_if_revision`.";
const char* const kPathCreateRevision =
    "When set, asserts the path names an existing file whose current revision matches this UUID string.";
const char* const kPathForceForce =
    "Required `true` to mutate an existing document.\n"
    "Default `false`: existing target \u2192 `Duplicate` (-32002); use this safe default for agents.\n"
    "`true`: legacy upsert semantics (`put_document` replaces body, `append_document` appends bytes).";
const char* const kPathForceRevision =
    "Compare-and-swap: replace only if the stored revision matches (missing file \u2192 `NotFound`).";
const char* const kTailLines = "Omitted = GNU default (10). Number, decimal string, or `+N` tail-from-line string.";

// The kinds of field that the records use, each with the subschema it publishes.
enum class Kind { Text, Flag, OptText, OptFlag, OptCount64, OptAny, LineCount, OptLineCount };

// A null description leaves the property without a "description" key.
struct Field {
  const char* name;
  Kind kind;
  const char* description = nullptr;
};

// Gives, for example, ["string","null"], a field that may also be null.
bj::value type_pair(const char* type) { return bj::array{type, "null"}; }

bj::value loose_nat_ref() { return bj::object{{"$ref", "#/$defs/LooseNat"}}; }

// The subschema of a field; `required` tells whether the field must be given, `uses_defs`
// is set when it refers to LooseNat.
bj::object subschema(const Field& f, bool& required, bool& uses_defs) {
  // `required` is reset for each field, but uses_defs is only ever set, so in build it stays true
  // once any field refers to LooseNat.
  bj::object s;
  required = false;
  switch (f.kind) {
    case Kind::Text:
      s["type"] = "string";
      // Only Text and LineCount fields are required; flags default to false and other kinds
      // default to null.
      required = true;
      break;
    case Kind::Flag:
      s["type"] = "boolean";
      s["default"] = false;
      break;
    case Kind::OptText:
      s["type"] = type_pair("string");
      s["default"] = nullptr;
      break;
    case Kind::OptFlag:
      s["type"] = type_pair("boolean");
      s["default"] = nullptr;
      break;
    case Kind::OptCount64:
      s["type"] = type_pair("integer");
      s["format"] = "uint64";
      s["minimum"] = 0;
      s["default"] = nullptr;
      break;
    case Kind::OptAny:
      // No "type" is given, so the property accepts any JSON value.
      s["default"] = nullptr;
      break;
    case Kind::LineCount:
      // The whole subschema is replaced by the bare $ref object; a description would then sit next
      // to "$ref".
      s = loose_nat_ref().as_object();
      required = true;
      uses_defs = true;
      break;
    case Kind::OptLineCount:
      // Either a LooseNat or null.
      s["anyOf"] = bj::array{loose_nat_ref(), bj::object{{"type", "null"}}};
      uses_defs = true;
      break;
  }
  if (f.description) s["description"] = f.description;
  return s;
}

// An integer in uint32 format with a minimum of 0, or any string; the string itself is not
// constrained here.
bj::object loose_nat_definition() {
  return bj::object{{"anyOf", bj::array{bj::object{{"type", "integer"}, {"format", "uint32"}, {"minimum", 0}},
                                        bj::object{{"type", "string"}}}}};
}

bj::object build(const char* title, const std::vector<Field>& fields) {
  bj::object root;
  bj::object properties;
  bj::array required;
  bool uses_defs = false;
  for (const auto& f : fields) {
    bool req = false;
    // Properties are keyed by field name, while `required` follows declaration order, for example
    // ["path","start_line","end_line"] for SliceArg.
    properties[f.name] = subschema(f, req, uses_defs);
    if (req) required.emplace_back(f.name);
  }
  root["$schema"] = kSchemaDialect;
  root["title"] = title;
  root["type"] = "object";
  root["properties"] = std::move(properties);
  // Left out when no field is required, as for Empty, ListDirectoryArg and ReindexArg.
  if (!required.empty()) root["required"] = std::move(required);
  // Only HeadArg and SliceArg get $defs; TailArg's `lines` is OptAny and does not refer to
  // LooseNat.
  if (uses_defs) root["$defs"] = bj::object{{"LooseNat", loose_nat_definition()}};
  return root;
}

std::map<std::string, SchemaRef, std::less<>> build_all() {
  // Record names here are the keys that tool_input_schema looks up, so each must match the name
  // callers pass.
  const std::vector<std::pair<const char*, std::vector<Field>>> records = {
      {"Empty", {}},
      {"PathArg", {{"path", Kind::Text}}},
      {"PathContentCreate",
       {{"path", Kind::Text},
        {"content", Kind::Text},
        {"force", Kind::Flag, kPathCreateForce},
        {"only_if_revision", Kind::OptText, kPathCreateRevision}}},
      {"PathContentForce",
       {{"path", Kind::Text},
        {"content", Kind::Text},
        {"force", Kind::Flag, kPathForceForce},
        {"only_if_revision", Kind::OptText, kPathForceRevision}}},
      {"PathMarkerContent", {{"path", Kind::Text}, {"marker", Kind::Text}, {"content", Kind::Text}}},
      {"SayArg", {{"path", Kind::Text}, {"from_id", Kind::Text}, {"content", Kind::Text}}},
      {"ListDirectoryArg", {{"path", Kind::OptText}}},
      {"SearchArg", {{"query", Kind::Text}, {"path", Kind::OptText}}},
      {"CreateDirectoryArg", {{"path", Kind::Text}, {"description", Kind::OptText}, {"parents", Kind::Flag}}},
      {"DescribeArg", {{"path", Kind::Text}, {"description", Kind::OptText}}},
      {"HeadArg", {{"path", Kind::Text}, {"lines", Kind::OptLineCount}}},
      {"TailArg", {{"path", Kind::Text}, {"lines", Kind::OptAny, kTailLines}}},
      {"SliceArg", {{"path", Kind::Text}, {"start_line", Kind::LineCount}, {"end_line", Kind::LineCount}}},
      {"GrepArg",
       {{"path", Kind::Text},
        {"pattern", Kind::Text},
        {"max_matches", Kind::OptCount64},
        {"invert_match", Kind::OptFlag}}},
      {"DeleteDirectoryArg", {{"path", Kind::Text}, {"recursive", Kind::Flag}}},
      {"RenameDocumentArg", {{"path", Kind::Text}, {"new_name", Kind::Text}}},
      {"RenameDirectoryArg", {{"path", Kind::Text}, {"new_path", Kind::Text}}},
      {"MoveDocumentArg", {{"path", Kind::Text}, {"new_path", Kind::Text}}},
      {"MoveDirectoryArg", {{"path", Kind::Text}, {"new_parent", Kind::Text}, {"new_name", Kind::Text}}},
      {"ReindexArg", {{"path", Kind::OptText}}},
      {"AclNameArg", {{"name", Kind::Text}}},
      {"AclPutArg", {{"name", Kind::Text}, {"body", Kind::Text}}},
      {"PskCreateArg", {{"name", Kind::Text}, {"acl_name", Kind::Text}}},
      {"PskDestroyArg", {{"name", Kind::Text}}},
  };
  // std::less<> lets find take a string_view without building a std::string.
  std::map<std::string, SchemaRef, std::less<>> all;
  for (const auto& [title, fields] : records) {
    // emplace keeps the first entry if a title appears twice.
    all.emplace(title, std::make_shared<const bj::object>(build(title, fields)));
  }
  return all;
}

}  // namespace

SchemaRef tool_input_schema(std::string_view record) {
  // C++ makes this static initialise once even when threads race; after that the map is only read.
  static const auto all = build_all();
  auto it = all.find(record);
  // An unknown record name gives a null pointer.
  return it == all.end() ? nullptr : it->second;
}

}  // namespace quillstone_server::mcp
