/*
 * Names the enum values and builds field types. Each FieldType pairs a kind with the one option
 * record that kind uses, and the queries read that record to decide what the engine does with the
 * field. The constructor is private and only the factories below call it, so the kind and the
 * record always agree. The per-kind queries depend on this when they dereference the record
 * accessor without a null check.
 */
#include "lumidex/schema/field_type.hpp"

#include <array>

namespace lumidex::schema {

namespace {
// Ordered by the numeric values of FieldTypeKind, so a kind's value is its index here and a tag's
// index is its kind.
constexpr std::array<const char*, kFieldTypeCount> kTags = {
    "text", "u64", "i64", "f64", "bool", "date", "facet", "bytes", "json_object", "ip_addr"};
}

const char* postings_record_option_name(PostingsRecordOption option) {
  switch (option) {
    case PostingsRecordOption::Basic: return "basic";
    case PostingsRecordOption::Freq: return "freq";
    case PostingsRecordOption::Position: return "position";
  }
  // Reached only for a value outside the enumerators; it falls back to the first name.
  return "basic";
}

const char* date_time_precision_name(DateTimePrecision precision) {
  switch (precision) {
    case DateTimePrecision::Seconds: return "seconds";
    case DateTimePrecision::Milliseconds: return "milliseconds";
    case DateTimePrecision::Microseconds: return "microseconds";
    case DateTimePrecision::Nanoseconds: return "nanoseconds";
  }
  return "seconds";
}

// Rvalue-qualified setters change the temporary and move it out, so they chain:
// TextFieldIndexing{}.set_tokenizer("raw").set_record(PostingsRecordOption::Freq).
TextFieldIndexing TextFieldIndexing::set_tokenizer(std::string_view name) && {
  tokenizer = std::string(name);
  return std::move(*this);
}

TextFieldIndexing TextFieldIndexing::set_record(PostingsRecordOption option) && {
  record = option;
  return std::move(*this);
}

TextFieldIndexing TextFieldIndexing::set_fieldnorms(bool on) && {
  fieldnorms = on;
  return std::move(*this);
}

FastFieldTextOptions FastFieldTextOptions::switch_value(bool on) {
  FastFieldTextOptions o;
  o.on_ = on;
  return o;
}

FastFieldTextOptions FastFieldTextOptions::enabled_with_tokenizer(std::string_view name) {
  FastFieldTextOptions o;
  // The tokenizer form sets the switch too, though is_enabled already counts the tokenizer alone.
  o.on_ = true;
  o.with_tokenizer_ = std::string(name);
  return o;
}

TextOptions TextOptions::set_indexing_options(TextFieldIndexing options) && {
  indexing = std::move(options);
  return std::move(*this);
}

TextOptions TextOptions::set_stored() && {
  stored = true;
  return std::move(*this);
}

TextOptions TextOptions::set_fast(FastFieldTextOptions options) && {
  fast = std::move(options);
  return std::move(*this);
}

TextOptions TextOptions::set_coerce() && {
  coerce = true;
  return std::move(*this);
}

const char* field_type_tag(FieldTypeKind kind) {
  return kTags[static_cast<std::size_t>(kind)];
}

std::optional<FieldTypeKind> field_type_from_tag(std::string_view tag) {
  for (std::size_t i = 0; i < kTags.size(); ++i) {
    if (tag == kTags[i]) return static_cast<FieldTypeKind>(i);
  }
  return std::nullopt;
}

// The four numeric kinds share NumericOptions; only the kind tells u64, i64, f64 and bool apart.
FieldType FieldType::text(TextOptions o) { return {FieldTypeKind::Text, std::move(o)}; }
FieldType FieldType::u64(NumericOptions o) { return {FieldTypeKind::U64, o}; }
FieldType FieldType::i64(NumericOptions o) { return {FieldTypeKind::I64, o}; }
FieldType FieldType::f64(NumericOptions o) { return {FieldTypeKind::F64, o}; }
FieldType FieldType::boolean(NumericOptions o) { return {FieldTypeKind::Bool, o}; }
FieldType FieldType::date(DateOptions o) { return {FieldTypeKind::Date, o}; }
FieldType FieldType::facet(FacetOptions o) { return {FieldTypeKind::Facet, o}; }
FieldType FieldType::bytes(BytesOptions o) { return {FieldTypeKind::Bytes, o}; }
FieldType FieldType::json_object(JsonObjectOptions o) {
  return {FieldTypeKind::JsonObject, std::move(o)};
}
FieldType FieldType::ip_addr(IpAddrOptions o) { return {FieldTypeKind::IpAddr, o}; }

const TextFieldIndexing* FieldType::text_indexing() const {
  // Text and JSON fields each hold optional indexing options; every other kind has none.
  if (const auto* t = text_options()) return t->indexing ? &*t->indexing : nullptr;
  if (const auto* j = json_object_options()) return j->indexing ? &*j->indexing : nullptr;
  return nullptr;
}

bool FieldType::is_indexed() const {
  switch (kind_) {
    case FieldTypeKind::Text:
    case FieldTypeKind::JsonObject: return text_indexing() != nullptr;
    // Facets have no indexed flag and are always indexed; text and JSON are indexed exactly when
    // they carry indexing options.
    case FieldTypeKind::Facet: return true;
    case FieldTypeKind::U64:
    case FieldTypeKind::I64:
    case FieldTypeKind::F64:
    case FieldTypeKind::Bool: return numeric_options()->indexed;
    case FieldTypeKind::Date: return date_options()->indexed;
    case FieldTypeKind::Bytes: return bytes_options()->indexed;
    case FieldTypeKind::IpAddr: return ip_addr_options()->indexed;
  }
  return false;
}

// Numeric and date fields keep norms only when they are also indexed, while bytes and IP fields
// read the fieldnorms flag alone. JSON fields report none even when their indexing options set
// fieldnorms.
bool FieldType::has_fieldnorms() const {
  switch (kind_) {
    case FieldTypeKind::Text: {
      const auto* idx = text_indexing();
      return idx != nullptr && idx->fieldnorms;
    }
    case FieldTypeKind::U64:
    case FieldTypeKind::I64:
    case FieldTypeKind::F64:
    case FieldTypeKind::Bool: {
      const auto* o = numeric_options();
      return o->indexed && o->fieldnorms;
    }
    case FieldTypeKind::Date: {
      const auto* o = date_options();
      return o->indexed && o->fieldnorms;
    }
    case FieldTypeKind::Bytes: return bytes_options()->fieldnorms;
    case FieldTypeKind::IpAddr: return ip_addr_options()->fieldnorms;
    case FieldTypeKind::Facet:
    case FieldTypeKind::JsonObject: return false;
  }
  return false;
}

bool FieldType::is_stored() const {
  // Every option record has a stored flag, so no case is needed.
  return std::visit([](const auto& o) { return o.stored; }, options_);
}

bool FieldType::is_fast() const {
  switch (kind_) {
    // Text and JSON are fast when switched on or given a fast-field tokenizer; facets never are.
    case FieldTypeKind::Text: return text_options()->fast.is_enabled();
    case FieldTypeKind::JsonObject: return json_object_options()->fast.is_enabled();
    case FieldTypeKind::Facet: return false;
    case FieldTypeKind::U64:
    case FieldTypeKind::I64:
    case FieldTypeKind::F64:
    case FieldTypeKind::Bool: return numeric_options()->fast;
    case FieldTypeKind::Date: return date_options()->fast;
    case FieldTypeKind::Bytes: return bytes_options()->fast;
    case FieldTypeKind::IpAddr: return ip_addr_options()->fast;
  }
  return false;
}

}  // namespace lumidex::schema
