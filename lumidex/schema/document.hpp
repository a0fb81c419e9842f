// Documents of the index: an ordered list of (field, value) pairs; a field may occur any
// number of times. Plain values; one thread at a time.
#pragma once

#include <utility>
#include <vector>

#include "lumidex/schema/field.hpp"
#include "lumidex/schema/value.hpp"

namespace lumidex::schema {

struct FieldValue {
  Field field;
  OwnedValue value;
  bool operator==(const FieldValue&) const = default;
};

class IndexDocument {
 public:
  IndexDocument() = default;

  void add_field_value(Field field, OwnedValue value) {
    values_.push_back(FieldValue{field, std::move(value)});
  }
  void add_text(Field field, std::string_view text) { add_field_value(field, owned_value_from_str(text)); }
  void add_u64(Field field, std::uint64_t v) { add_field_value(field, OwnedValue::from_u64(v)); }
  void reserve(std::size_t n) { values_.reserve(n); }

  const std::vector<FieldValue>& field_values() const { return values_; }
  std::size_t len() const { return values_.size(); }
  bool is_empty() const { return values_.empty(); }

  // The first value of the field in document order, or null.
  const OwnedValue* get_first(Field field) const {
    for (const auto& fv : values_) {
      if (fv.field == field) return &fv.value;
    }
    return nullptr;
  }

  bool operator==(const IndexDocument&) const = default;

 private:
  std::vector<FieldValue> values_;
};

inline const OwnedValue* document_get_first(const IndexDocument& doc, Field field) {
  return doc.get_first(field);
}

}  // namespace lumidex::schema
