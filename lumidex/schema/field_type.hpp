// Field types of the schema and their option records: what the engine does with the
// values of a field (index them, keep norms, write them to the column store, store them).
// Plain values; copy freely, share read-only between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace lumidex::schema {

// What the postings of an indexed text or JSON field record.
enum class PostingsRecordOption : std::uint8_t { Basic = 0, Freq = 1, Position = 2 };
const char* postings_record_option_name(PostingsRecordOption option);

// Time unit of a date field.
enum class DateTimePrecision : std::uint8_t {
  Seconds = 0,
  Milliseconds = 1,
  Microseconds = 2,
  Nanoseconds = 3,
};
const char* date_time_precision_name(DateTimePrecision precision);

// Indexing options of a text or JSON field. Defaults: tokenizer "default", field norms
// kept, documents only.
struct TextFieldIndexing {
  PostingsRecordOption record = PostingsRecordOption::Basic;
  bool fieldnorms = true;
  std::string tokenizer = "default";

  TextFieldIndexing set_tokenizer(std::string_view name) &&;
  TextFieldIndexing set_record(PostingsRecordOption option) &&;
  TextFieldIndexing set_fieldnorms(bool on) &&;
  bool operator==(const TextFieldIndexing&) const = default;
};

// Fast-field form of text: a plain switch, or enabled with the analyzer whose tokens the
// column store receives.
class FastFieldTextOptions {
 public:
  FastFieldTextOptions() = default;
  static FastFieldTextOptions switch_value(bool on);
  static FastFieldTextOptions enabled_with_tokenizer(std::string_view name);

  bool is_switch() const { return !with_tokenizer_.has_value(); }
  bool is_enabled() const { return with_tokenizer_.has_value() || on_; }
  // The switch value; meaningful only when is_switch().
  bool switch_on() const { return on_; }
  // The analyzer name of the enabled-with-tokenizer form.
  const std::optional<std::string>& with_tokenizer() const { return with_tokenizer_; }

  bool operator==(const FastFieldTextOptions&) const = default;

 private:
  bool on_ = false;
  std::optional<std::string> with_tokenizer_;
};

struct TextOptions {
  std::optional<TextFieldIndexing> indexing;
  bool stored = false;
  FastFieldTextOptions fast;
  bool coerce = false;

  TextOptions set_indexing_options(TextFieldIndexing options) &&;
  TextOptions set_stored() &&;
  TextOptions set_fast(FastFieldTextOptions options) &&;
  TextOptions set_coerce() &&;
  bool operator==(const TextOptions&) const = default;
};

// Options of u64, i64, f64 and bool fields.
struct NumericOptions {
  bool indexed = false;
  bool fieldnorms = false;
  bool fast = false;
  bool stored = false;
  bool coerce = false;
  bool operator==(const NumericOptions&) const = default;
};

struct DateOptions {
  bool indexed = false;
  bool fieldnorms = false;
  bool fast = false;
  bool stored = false;
  DateTimePrecision precision = DateTimePrecision::Seconds;
  bool operator==(const DateOptions&) const = default;
};

struct BytesOptions {
  bool indexed = false;
  bool fieldnorms = false;
  bool fast = false;
  bool stored = false;
  bool operator==(const BytesOptions&) const = default;
};

struct IpAddrOptions {
  bool fast = false;
  bool stored = false;
  bool indexed = false;
  bool fieldnorms = false;
  bool operator==(const IpAddrOptions&) const = default;
};

struct FacetOptions {
  bool stored = false;
  bool operator==(const FacetOptions&) const = default;
};

struct JsonObjectOptions {
  bool stored = false;
  std::optional<TextFieldIndexing> indexing;
  FastFieldTextOptions fast;
  bool expand_dots_enabled = false;
  bool operator==(const JsonObjectOptions&) const = default;
};

// The ten field types; the numeric value is the variant index of the schema JSON.
enum class FieldTypeKind : std::uint8_t {
  Text = 0,
  U64 = 1,
  I64 = 2,
  F64 = 3,
  Bool = 4,
  Date = 5,
  Facet = 6,
  Bytes = 7,
  JsonObject = 8,
  IpAddr = 9,
};
inline constexpr std::size_t kFieldTypeCount = 10;

// "text", "u64", ..., "ip_addr".
const char* field_type_tag(FieldTypeKind kind);
std::optional<FieldTypeKind> field_type_from_tag(std::string_view tag);

// A field type with its option record.
class FieldType {
 public:
  using Options = std::variant<TextOptions, NumericOptions, DateOptions, FacetOptions,
                               BytesOptions, JsonObjectOptions, IpAddrOptions>;

  static FieldType text(TextOptions options);
  static FieldType u64(NumericOptions options);
  static FieldType i64(NumericOptions options);
  static FieldType f64(NumericOptions options);
  static FieldType boolean(NumericOptions options);
  static FieldType date(DateOptions options);
  static FieldType facet(FacetOptions options);
  static FieldType bytes(BytesOptions options);
  static FieldType json_object(JsonObjectOptions options);
  static FieldType ip_addr(IpAddrOptions options);

  FieldTypeKind kind() const { return kind_; }
  const char* tag() const { return field_type_tag(kind_); }
  std::uint8_t index() const { return static_cast<std::uint8_t>(kind_); }

  bool is_indexed() const;
  bool has_fieldnorms() const;
  bool is_stored() const;
  bool is_fast() const;

  // The option record; null when the type carries another record.
  const TextOptions* text_options() const { return std::get_if<TextOptions>(&options_); }
  const NumericOptions* numeric_options() const {
    return std::get_if<NumericOptions>(&options_);
  }
  const DateOptions* date_options() const { return std::get_if<DateOptions>(&options_); }
  const FacetOptions* facet_options() const { return std::get_if<FacetOptions>(&options_); }
  const BytesOptions* bytes_options() const { return std::get_if<BytesOptions>(&options_); }
  const JsonObjectOptions* json_object_options() const {
    return std::get_if<JsonObjectOptions>(&options_);
  }
  const IpAddrOptions* ip_addr_options() const {
    return std::get_if<IpAddrOptions>(&options_);
  }
  // The text indexing options of a text or JSON field, if any.
  const TextFieldIndexing* text_indexing() const;

  bool operator==(const FieldType&) const = default;

 private:
  FieldType(FieldTypeKind kind, Options options) : kind_(kind), options_(std::move(options)) {}
  FieldTypeKind kind_;
  Options options_;
};

}  // namespace lumidex::schema
