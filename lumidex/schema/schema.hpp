// The schema: the ordered, immutable list of field entries of an index, with name lookup
// and resolution of dotted paths into a field and a JSON path.
// SchemaBuilder is used by one thread; Schema is a shared immutable handle, readable from
// any number of threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "lumidex-common/engine_error.hpp"
#include "lumidex/schema/field.hpp"
#include "lumidex/schema/field_type.hpp"

namespace lumidex::schema {

// Not empty and not starting with "-".
bool is_valid_field_name(std::string_view name);

class FieldEntry {
 public:
  // Stops the engine when the name is not valid (see is_valid_field_name).
  static FieldEntry create(std::string_view name, FieldType type);
  static FieldEntry new_text(std::string_view name, TextOptions options);
  static FieldEntry new_u64(std::string_view name, NumericOptions options);
  // Takes the name as it stands, without the validity check (names read from a schema).
  static FieldEntry unchecked(std::string name, FieldType type);

  const std::string& name() const { return name_; }
  const FieldType& field_type() const { return type_; }
  bool is_indexed() const { return type_.is_indexed(); }
  bool has_fieldnorms() const { return type_.has_fieldnorms(); }
  bool is_stored() const { return type_.is_stored(); }
  bool is_fast() const { return type_.is_fast(); }

  bool operator==(const FieldEntry&) const = default;

 private:
  FieldEntry(std::string name, FieldType type) : name_(std::move(name)), type_(std::move(type)) {}
  std::string name_;
  FieldType type_;
};

class Schema;

// Name map keyed by owned names, looked up by views without a copy.
struct FieldNameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const noexcept {
    return std::hash<std::string_view>{}(name);
  }
};
using FieldNameMap = std::unordered_map<std::string, Field, FieldNameHash, std::equal_to<>>;

class SchemaBuilder {
 public:
  SchemaBuilder() = default;

  // Registers the entry under the next field number; stops the engine with
  // "Field already exists in schema <name>" when the name is taken.
  Field add_field(FieldEntry entry);
  // The same, but a taken name is reported instead: the error text is
  // "Field already exists in schema <name>".
  tl::expected<Field, std::string> try_add_field(FieldEntry entry);
  Field add_text_field(std::string_view name, TextOptions options);
  Field add_u64_field(std::string_view name, NumericOptions options);

  Schema build() &&;

 private:
  std::vector<FieldEntry> fields_;
  FieldNameMap names_;
};

class Schema {
 public:
  // An empty schema.
  Schema();

  // The field of exactly that name, or FieldNotFound with the name.
  tl::expected<Field, common::EngineError> get_field(std::string_view name) const;
  std::optional<Field> field_by_name(std::string_view name) const;

  // A full path resolved into a field and the JSON path after it (a view into full_path,
  // escapes kept); the longest matching field name wins.
  std::optional<std::pair<Field, std::string_view>> find_field(std::string_view full_path) const;

  // The entry of a field handed out by this schema.
  const FieldEntry& get_field_entry(Field field) const;
  const std::vector<FieldEntry>& fields() const { return inner_->fields; }
  std::size_t num_fields() const { return inner_->fields.size(); }

  // Same entries in the same order.
  bool operator==(const Schema& other) const;

 private:
  friend class SchemaBuilder;
  struct Inner {
    std::vector<FieldEntry> fields;
    FieldNameMap names;
  };
  explicit Schema(std::shared_ptr<const Inner> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<const Inner> inner_;
};

}  // namespace lumidex::schema
