// The input schema (JSON Schema, draft 2020-12) of each MCP tool argument record, as the
// tool list publishes it. Each document is built once per process on first use and then
// shared read-only by every tool that takes the record; it is an object with "$schema",
// "title" (the record's name), "type": "object", "properties", "required" (when a field is
// required) and "$defs" with `LooseNat` (only for records with line counts).
//
// Thread-safety: safe from any thread; the returned objects are never changed.
#pragma once

#include <memory>
#include <string_view>

#include <boost/json/object.hpp>

namespace quillstone_server::mcp {

inline constexpr std::string_view kSchemaDialect = "https://json-schema.org/draft/2020-12/schema";

using SchemaRef = std::shared_ptr<const boost::json::object>;

// The schema document of the record named `record` ("PathArg", "GrepArg", ...); null for a
// name that is no argument record.
SchemaRef tool_input_schema(std::string_view record);

}  // namespace quillstone_server::mcp
