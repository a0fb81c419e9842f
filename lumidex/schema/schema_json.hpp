// The JSON form of the schema inside the index metadata: an array of field entries
// {"name", "type", "options"} in field-number order, written in the metadata writer's
// layout and read back with the defaults and refusals of the format.
// Plain functions; the writer and reader belong to their caller's thread.
#pragma once

#include <string>
#include <string_view>

#include "lumidex/schema/schema.hpp"
#include "platform/json/error.hpp"

namespace platform::json {
class Reader;
class Writer;
}  // namespace platform::json

namespace lumidex::schema {

// Writes one field entry as an object: name, type tag, options.
void field_entry_serialize(const FieldEntry& entry, platform::json::Writer& writer);
// Writes the schema as an array of field entries.
void schema_serialize(const Schema& schema, platform::json::Writer& writer);
// The schema alone in the pretty layout (two-space indentation).
std::string schema_to_pretty_json(const Schema& schema);

// Reads one field entry (name first; type and options in either order).
platform::json::Result<FieldEntry> field_entry_deserialize(platform::json::Reader& reader);
// Reads the schema array at the reader's position; a name given twice is refused with
// "Field already exists in schema <name>".
platform::json::Result<Schema> schema_deserialize(platform::json::Reader& reader);
// Reads a whole text that holds only the schema array.
platform::json::Result<Schema> schema_from_json(std::string_view text);

}  // namespace lumidex::schema
