/*
 * Builds and queries schemas. FieldEntry pairs a checked name with its field type. SchemaBuilder
 * numbers entries in the order they are added and maps each name to its number, and build moves
 * both into the shared immutable Inner that Schema reads. Lookups go through the name map;
 * find_field also splits a dotted path at unescaped dots to find the field that owns a JSON path.
 */
#include "lumidex/schema/schema.hpp"

#include "lumidex/schema/fatal.hpp"
#include "lumidex/schema/json_path.hpp"

namespace lumidex::schema {

bool is_valid_field_name(std::string_view name) {
  return !name.empty() && name.front() != '-';
}

FieldEntry FieldEntry::create(std::string_view name, FieldType type) {
  if (!is_valid_field_name(name)) {
    fatal("Field name must not be empty and must not start with '-': " + std::string(name));
  }
  return FieldEntry(std::string(name), std::move(type));
}

FieldEntry FieldEntry::new_text(std::string_view name, TextOptions options) {
  return create(name, FieldType::text(std::move(options)));
}

FieldEntry FieldEntry::new_u64(std::string_view name, NumericOptions options) {
  return create(name, FieldType::u64(options));
}

FieldEntry FieldEntry::unchecked(std::string name, FieldType type) {
  return FieldEntry(std::move(name), std::move(type));
}

tl::expected<Field, std::string> SchemaBuilder::try_add_field(FieldEntry entry) {
  // The new number is the current entry count, so numbers run 0, 1, 2, ... in add order and index
  // fields_ directly.
  const Field field(static_cast<std::uint32_t>(fields_.size()));
  // On a taken name emplace inserts nothing, so a rejected entry leaves both the map and the list
  // unchanged and its number is not used up.
  auto [it, inserted] = names_.emplace(entry.name(), field);
  if (!inserted) return tl::unexpected("Field already exists in schema " + entry.name());
  fields_.push_back(std::move(entry));
  return field;
}

Field SchemaBuilder::add_field(FieldEntry entry) {
  auto added = try_add_field(std::move(entry));
  if (!added) fatal(added.error());
  return *added;
}

Field SchemaBuilder::add_text_field(std::string_view name, TextOptions options) {
  return add_field(FieldEntry::new_text(name, std::move(options)));
}

Field SchemaBuilder::add_u64_field(std::string_view name, NumericOptions options) {
  return add_field(FieldEntry::new_u64(name, options));
}

// Rvalue-qualified because the list and map are moved out, which leaves the builder used up.
Schema SchemaBuilder::build() && {
  auto inner = std::make_shared<Schema::Inner>();
  inner->fields = std::move(fields_);
  inner->names = std::move(names_);
  return Schema(std::move(inner));
}

Schema::Schema() : inner_(std::make_shared<const Inner>()) {}

std::optional<Field> Schema::field_by_name(std::string_view name) const {
  auto it = inner_->names.find(name);
  if (it == inner_->names.end()) return std::nullopt;
  return it->second;
}

tl::expected<Field, common::EngineError> Schema::get_field(std::string_view name) const {
  if (auto f = field_by_name(name)) return *f;
  return tl::unexpected(common::EngineError::field_not_found(std::string(name)));
}

std::optional<std::pair<Field, std::string_view>> Schema::find_field(
    std::string_view full_path) const {
  if (auto f = field_by_name(full_path)) return std::make_pair(*f, std::string_view());

  // Collects the positions of dots not escaped by a backslash; a backslash skips the byte after
  // it, so "a\.b" has no split point, and a trailing lone backslash ends the scan.
  std::vector<std::size_t> dots;
  for (std::size_t i = 0; i < full_path.size(); ++i) {
    const char c = full_path[i];
    if (c == '\\') {
      if (i + 1 >= full_path.size()) break;
      ++i;  // the escaped byte, whatever it is
    } else if (c == '.') {
      dots.push_back(i);
    }
  }
  // Split points are tried from the last dot back to the first, so the longest prefix wins: for
  // "a.b.c" with fields "a" and "a.b", the result is "a.b" with rest "c".
  for (auto it = dots.rbegin(); it != dots.rend(); ++it) {
    const std::size_t p = *it;
    const std::string_view prefix = full_path.substr(0, p);
    const std::string_view rest = full_path.substr(p + 1);
    if (auto f = field_by_name(prefix)) return std::make_pair(*f, rest);
    // When the raw prefix is not a field name, it is split by split_json_path, rejoined with plain
    // dots, and that form is looked up as well.
    std::string joined;
    bool first = true;
    for (const auto& segment : split_json_path(prefix)) {
      if (!first) joined.push_back('.');
      joined += segment;
      first = false;
    }
    if (auto f = field_by_name(joined)) return std::make_pair(*f, rest);
  }
  return std::nullopt;
}

const FieldEntry& Schema::get_field_entry(Field field) const {
  // A field number beyond this schema's list stops the engine instead of reading outside the
  // vector.
  if (field.id >= inner_->fields.size()) {
    fatal("Field " + std::to_string(field.id) + " is not part of the schema");
  }
  return inner_->fields[field.id];
}

bool Schema::operator==(const Schema& other) const {
  // Sharing one Inner is a shortcut; otherwise the entries are compared in order, and the name map
  // is not compared.
  return inner_ == other.inner_ || inner_->fields == other.inner_->fields;
}

}  // namespace lumidex::schema
