/*
 * Converts schemas to and from JSON: a schema is an array of field entries, each an object with
 * "name", a "type" tag and an "options" object whose keys depend on the type. Writing runs from
 * schema_serialize through field_entry_serialize to write_options. Reading runs from
 * schema_from_json through schema_deserialize and field_entry_deserialize to read_type_tag and
 * read_options, whose record specs give each key a default or mark it required. Decoded entries go
 * through SchemaBuilder::try_add_field, so a duplicate name becomes a located JSON error instead
 * of stopping the engine.
 */
#include "lumidex/schema/schema_json.hpp"

#include <array>

#include "platform/json/decode.hpp"
#include "platform/json/writer.hpp"

namespace lumidex::schema {
namespace {

namespace json = platform::json;

// These name arrays are in enum value order: read_variant yields the position of the matched name,
// which is cast straight to the enum, so reordering an array changes which value each name reads
// back as.
constexpr std::array<std::string_view, 3> kRecordNames = {"basic", "freq", "position"};
constexpr std::array<std::string_view, 4> kPrecisionNames = {"seconds", "milliseconds",
                                                             "microseconds", "nanoseconds"};
// Sized by kFieldTypeCount, one tag per field kind; read_type_tag turns a tag's position here into
// the kind.
constexpr std::array<std::string_view, kFieldTypeCount> kTypeTags = {
    "text", "u64", "i64", "f64", "bool", "date", "facet", "bytes", "json_object", "ip_addr"};

// ---- Writing ----

void write_indexing(json::Writer& w, const TextFieldIndexing& indexing) {
  // All three keys are written even when they hold the values the reader would default to.
  w.begin_object()
      .key("record").string(postings_record_option_name(indexing.record))
      .key("fieldnorms").boolean(indexing.fieldnorms)
      .key("tokenizer").string(indexing.tokenizer)
      .end_object();
}

// Fast text options take one of two shapes, a plain boolean or an object with "with_tokenizer",
// the same two that the FastFieldTextOptions decoder below accepts.
void write_fast_text(json::Writer& w, const FastFieldTextOptions& fast) {
  if (fast.is_switch()) {
    w.boolean(fast.switch_on());
  } else {
    w.begin_object().key("with_tokenizer").string(*fast.with_tokenizer()).end_object();
  }
}

void write_options(json::Writer& w, const FieldType& type) {
  w.begin_object();
  switch (type.kind()) {
    case FieldTypeKind::Text: {
      const auto& o = *type.text_options();
      // For text fields an absent indexing omits the key, whereas JSON object fields write null;
      // both read back as empty because both readers default indexing to an empty optional.
      if (o.indexing) {
        w.key("indexing");
        write_indexing(w, *o.indexing);
      }
      w.key("stored").boolean(o.stored);
      w.key("fast");
      write_fast_text(w, o.fast);
      // Written only when true; the reader defaults coerce to false, so leaving it out
      // round-trips.
      if (o.coerce) w.key("coerce").boolean(true);
      break;
    }
    // These four kinds share one options shape, so on reading only the type tag tells them apart.
    case FieldTypeKind::U64:
    case FieldTypeKind::I64:
    case FieldTypeKind::F64:
    case FieldTypeKind::Bool: {
      const auto& o = *type.numeric_options();
      w.key("indexed").boolean(o.indexed).key("fieldnorms").boolean(o.fieldnorms);
      w.key("fast").boolean(o.fast).key("stored").boolean(o.stored);
      if (o.coerce) w.key("coerce").boolean(true);
      break;
    }
    case FieldTypeKind::Date: {
      const auto& o = *type.date_options();
      w.key("indexed").boolean(o.indexed).key("fieldnorms").boolean(o.fieldnorms);
      w.key("fast").boolean(o.fast).key("stored").boolean(o.stored);
      // The reader defaults a missing precision to Seconds.
      w.key("precision").string(date_time_precision_name(o.precision));
      break;
    }
    case FieldTypeKind::Facet: w.key("stored").boolean(type.facet_options()->stored); break;
    case FieldTypeKind::Bytes: {
      const auto& o = *type.bytes_options();
      w.key("indexed").boolean(o.indexed).key("fieldnorms").boolean(o.fieldnorms);
      w.key("fast").boolean(o.fast).key("stored").boolean(o.stored);
      break;
    }
    case FieldTypeKind::JsonObject: {
      const auto& o = *type.json_object_options();
      w.key("stored").boolean(o.stored);
      w.key("indexing");
      if (o.indexing) {
        write_indexing(w, *o.indexing);
      } else {
        w.null();
      }
      w.key("fast");
      write_fast_text(w, o.fast);
      w.key("expand_dots_enabled").boolean(o.expand_dots_enabled);
      break;
    }
    case FieldTypeKind::IpAddr: {
      const auto& o = *type.ip_addr_options();
      w.key("fast").boolean(o.fast).key("stored").boolean(o.stored);
      w.key("indexed").boolean(o.indexed).key("fieldnorms").boolean(o.fieldnorms);
      break;
    }
  }
  w.end_object();
}

// ---- Reading forms ----

struct NumericOptionsDeser {
  // Reading form of the numeric options. fieldnorms is optional so that a missing key can be told
  // apart from an explicit false and then filled from indexed.
  bool indexed = false;
  std::optional<bool> fieldnorms;
  bool fast = false;
  bool stored = false;
  bool coerce = false;
};

// Reading form of the bytes options, with fieldnorms optional for the same reason as in the
// numeric form.
struct BytesOptionsDeser {
  bool indexed = false;
  std::optional<bool> fieldnorms;
  bool fast = false;
  bool stored = false;
};

// Reading form of the object shape of fast text options; its single key is required.
struct WithTokenizer {
  std::string with_tokenizer;
};

}  // namespace
}  // namespace lumidex::schema

namespace platform::json {

// An enumeration written as the name of its value; `Names` lists them in value order.
template <class E, const auto& Names>
struct DecodeNamedEnum {
  // Accepts only the names in Names; the matched position becomes the enum value, and a mismatch
  // passes on the reader's error unchanged.
  static Result<E> read(Reader& r) {
    auto i = r.read_variant(Names);
    if (!i) return fail(std::move(i.error()));
    return static_cast<E>(*i);
  }
};

template <>
struct Decode<lumidex::schema::PostingsRecordOption>
    : DecodeNamedEnum<lumidex::schema::PostingsRecordOption, lumidex::schema::kRecordNames> {};

template <>
struct Decode<lumidex::schema::DateTimePrecision>
    : DecodeNamedEnum<lumidex::schema::DateTimePrecision, lumidex::schema::kPrecisionNames> {};

template <>
struct Decode<lumidex::schema::TextFieldIndexing> {
  static Result<lumidex::schema::TextFieldIndexing> read(Reader& r) {
    using lumidex::schema::TextFieldIndexing;
    // Built once on first use. Missing keys take the defaults record Basic, fieldnorms true and
    // tokenizer "default".
    static const auto spec =
        RecordSpec<TextFieldIndexing>("TextFieldIndexing")
            .defaulted("record", &TextFieldIndexing::record, lumidex::schema::PostingsRecordOption::Basic)
            .defaulted("fieldnorms", &TextFieldIndexing::fieldnorms, true)
            .defaulted("tokenizer", &TextFieldIndexing::tokenizer, std::string("default"));
    return spec.read(r);
  }
};

template <>
struct Decode<lumidex::schema::FastFieldTextOptions> {
  static Result<lumidex::schema::FastFieldTextOptions> read(Reader& r) {
    using lumidex::schema::FastFieldTextOptions;
    using lumidex::schema::WithTokenizer;
    static const auto spec = RecordSpec<WithTokenizer>("WithTokenizer")
                                 .required("with_tokenizer", &WithTokenizer::with_tokenizer);
    // The value is read as a node first so that its kind can be checked before decoding. A boolean
    // gives a switch and an object is decoded against the WithTokenizer spec. Any other kind, or
    // an object that fails that spec, gives a single untagged-no-match error located at the
    // reader, and the object's own error is dropped.
    auto node = r.read_node();
    if (!node) return fail(std::move(node.error()));
    if (node->kind == Kind::Bool) return FastFieldTextOptions::switch_value(node->boolean);
    if (node->kind == Kind::Object) {
      auto w = decode_node_with<WithTokenizer>(*node, [](Reader& rr) { return spec.read(rr); });
      if (w) return FastFieldTextOptions::enabled_with_tokenizer(w->with_tokenizer);
    }
    return fail(r.locate(Error::data(untagged_no_match("FastFieldTextOptions"))));
  }
};

}  // namespace platform::json

namespace lumidex::schema {
namespace {

json::Result<FieldType> read_options(FieldTypeKind kind, json::Reader& r) {
  switch (kind) {
    case FieldTypeKind::Text: {
      // Every text option is optional, so an empty options object reads as no indexing, not
      // stored, the default fast options and no coerce.
      static const auto spec =
          json::RecordSpec<TextOptions>("TextOptions")
              .defaulted("indexing", &TextOptions::indexing, std::optional<TextFieldIndexing>{})
              .defaulted("stored", &TextOptions::stored, false)
              .defaulted("fast", &TextOptions::fast, FastFieldTextOptions{})
              .defaulted("coerce", &TextOptions::coerce, false);
      auto o = spec.read(r);
      if (!o) return json::fail(std::move(o.error()));
      return FieldType::text(std::move(*o));
    }
    case FieldTypeKind::U64:
    case FieldTypeKind::I64:
    case FieldTypeKind::F64:
    case FieldTypeKind::Bool: {
      static const auto spec =
          json::RecordSpec<NumericOptionsDeser>("NumericOptionsDeser")
              .required("indexed", &NumericOptionsDeser::indexed)
              .defaulted("fieldnorms", &NumericOptionsDeser::fieldnorms, std::optional<bool>{})
              .defaulted("fast", &NumericOptionsDeser::fast, false)
              .required("stored", &NumericOptionsDeser::stored)
              .defaulted("coerce", &NumericOptionsDeser::coerce, false);
      auto d = spec.read(r);
      if (!d) return json::fail(std::move(d.error()));
      // fieldnorms falls back to indexed: {"indexed": true, "stored": false} gives fieldnorms
      // true, while an explicit "fieldnorms": false is kept. A missing indexed or stored fails
      // before this point.
      const NumericOptions o{d->indexed, d->fieldnorms.value_or(d->indexed), d->fast, d->stored,
                             d->coerce};
      if (kind == FieldTypeKind::U64) return FieldType::u64(o);
      if (kind == FieldTypeKind::I64) return FieldType::i64(o);
      if (kind == FieldTypeKind::F64) return FieldType::f64(o);
      return FieldType::boolean(o);
    }
    case FieldTypeKind::Date: {
      // Unlike the numeric kinds, dates require fieldnorms to be given explicitly.
      static const auto spec =
          json::RecordSpec<DateOptions>("DateOptions")
              .required("indexed", &DateOptions::indexed)
              .required("fieldnorms", &DateOptions::fieldnorms)
              .defaulted("fast", &DateOptions::fast, false)
              .required("stored", &DateOptions::stored)
              .defaulted("precision", &DateOptions::precision, DateTimePrecision::Seconds);
      auto o = spec.read(r);
      if (!o) return json::fail(std::move(o.error()));
      return FieldType::date(*o);
    }
    case FieldTypeKind::Facet: {
      static const auto spec =
          json::RecordSpec<FacetOptions>("FacetOptions").required("stored", &FacetOptions::stored);
      auto o = spec.read(r);
      if (!o) return json::fail(std::move(o.error()));
      return FieldType::facet(*o);
    }
    case FieldTypeKind::Bytes: {
      static const auto spec =
          json::RecordSpec<BytesOptionsDeser>("BytesOptionsDeser")
              .required("indexed", &BytesOptionsDeser::indexed)
              .defaulted("fieldnorms", &BytesOptionsDeser::fieldnorms, std::optional<bool>{})
              .required("fast", &BytesOptionsDeser::fast)
              .required("stored", &BytesOptionsDeser::stored);
      auto d = spec.read(r);
      if (!d) return json::fail(std::move(d.error()));
      // fieldnorms falls back to indexed as for numbers, but here fast is required too.
      return FieldType::bytes(
          BytesOptions{d->indexed, d->fieldnorms.value_or(d->indexed), d->fast, d->stored});
    }
    case FieldTypeKind::JsonObject: {
      // stored and fast are required; an absent indexing reads as empty, which matches the null
      // that write_options emits.
      static const auto spec =
          json::RecordSpec<JsonObjectOptions>("JsonObjectOptions")
              .required("stored", &JsonObjectOptions::stored)
              .defaulted("indexing", &JsonObjectOptions::indexing, std::optional<TextFieldIndexing>{})
              .required("fast", &JsonObjectOptions::fast)
              .defaulted("expand_dots_enabled", &JsonObjectOptions::expand_dots_enabled, false);
      auto o = spec.read(r);
      if (!o) return json::fail(std::move(o.error()));
      return FieldType::json_object(std::move(*o));
    }
    case FieldTypeKind::IpAddr: {
      // All four keys are required, so older or partial IP address options fail to read.
      static const auto spec = json::RecordSpec<IpAddrOptions>("IpAddrOptions")
                                   .required("fast", &IpAddrOptions::fast)
                                   .required("stored", &IpAddrOptions::stored)
                                   .required("indexed", &IpAddrOptions::indexed)
                                   .required("fieldnorms", &IpAddrOptions::fieldnorms);
      auto o = spec.read(r);
      if (!o) return json::fail(std::move(o.error()));
      return FieldType::ip_addr(*o);
    }
  }
  // Reached only when kind holds a value outside the cases listed above.
  return json::fail(json::Error::data("unknown field type"));
}

json::Result<FieldTypeKind> read_type_tag(const json::Node& node) {
  // Only a string or a number node is looked up; any other kind fails with an invalid-type error
  // that expects a variant identifier.
  if (node.kind != json::Kind::String && node.kind != json::Kind::Number) {
    json::NodeReader r(node, json::NodeReader::Source::Buffered);
    return json::fail(r.invalid_type("variant identifier"));
  }
  // The tag's position in kTypeTags becomes the kind: "date" is at position 5, so it reads as
  // FieldTypeKind value 5.
  auto index = json::decode_node_with<std::size_t>(
      node, [](json::Reader& r) { return r.read_variant(kTypeTags); });
  if (!index) return json::fail(std::move(index.error()));
  return static_cast<FieldTypeKind>(*index);
}

// Decodes an options node that is already buffered, which lets field_entry_deserialize parse
// options found before the type tag.
json::Result<FieldType> options_for(FieldTypeKind kind, const json::Node& options) {
  return json::decode_node_with<FieldType>(options,
                                           [kind](json::Reader& r) { return read_options(kind, r); });
}

}  // namespace

void field_entry_serialize(const FieldEntry& entry, json::Writer& writer) {
  writer.begin_object();
  writer.key("name").string(entry.name());
  // The tag comes from the field type, while reading matches it against kTypeTags, so the two
  // lists must agree.
  writer.key("type").string(entry.field_type().tag());
  writer.key("options");
  write_options(writer, entry.field_type());
  writer.end_object();
}

void schema_serialize(const Schema& schema, json::Writer& writer) {
  writer.begin_array();
  for (const auto& entry : schema.fields()) field_entry_serialize(entry, writer);
  writer.end_array();
}

std::string schema_to_pretty_json(const Schema& schema) {
  json::Writer writer(json::Style::Pretty);
  schema_serialize(schema, writer);
  return writer.take();
}

// The name is read directly, but every other member is buffered as a node, because how "options"
// is read depends on "type", which may come later in the object.
json::Result<FieldEntry> field_entry_deserialize(json::Reader& r) {
  std::optional<std::string> name;
  std::vector<json::Member> others;
  std::optional<FieldType> type;
  auto each = [&](json::Reader& rr, const std::string& key) -> json::Status {
    if (key == "name") {
      // A second "name" key is rejected instead of overwriting the first.
      if (name) return json::fail(json::Error::data(json::duplicate_field("name")));
      auto s = rr.read_string("a string");
      if (!s) return json::fail(std::move(s.error()));
      name = std::move(*s);
      return {};
    }
    // Unknown keys are buffered too and then ignored in at_end, so extra members do not make the
    // entry fail.
    auto node = rr.read_node();
    if (!node) return json::fail(std::move(node.error()));
    others.push_back(json::Member{key, std::move(*node)});
    return {};
  };
  auto at_end = [&]() -> json::Status {
    if (!name) return json::fail(json::Error::data(json::missing_field("name")));
    // The type and its options, in either order: options met before the tag wait for it.
    std::optional<FieldTypeKind> tag;
    const json::Node* options = nullptr;
    bool options_read = false;
    for (const auto& member : others) {
      if (member.key == "type") {
        if (tag) return json::fail(json::Error::data(json::duplicate_field("type")));
        auto t = read_type_tag(member.value);
        if (!t) return json::fail(std::move(t.error()));
        tag = *t;
      } else if (member.key == "options") {
        if (options) return json::fail(json::Error::data(json::duplicate_field("options")));
        options = &member.value;
        // When the tag was already seen, the options are parsed at once; otherwise they are kept
        // by pointer and parsed after the loop.
        if (tag) {
          auto parsed = options_for(*tag, *options);
          if (!parsed) return json::fail(std::move(parsed.error()));
          type = std::move(*parsed);
          options_read = true;
        }
      }
    }
    // Failures are reported in a fixed order: a missing name first, then a missing type, then
    // missing options.
    if (!tag) return json::fail(json::Error::data(json::missing_field("type")));
    if (!options) return json::fail(json::Error::data(json::missing_field("options")));
    if (!options_read) {
      auto parsed = options_for(*tag, *options);
      if (!parsed) return json::fail(std::move(parsed.error()));
      type = std::move(*parsed);
    }
    return {};
  };
  auto st = json::read_object(r, "struct FieldEntry", each, at_end);
  if (!st) return json::fail(std::move(st.error()));
  // Names read from JSON skip the validity check, so a stored name starting with "-" still loads.
  // When the object read succeeds, at_end has set both name and type.
  return FieldEntry::unchecked(std::move(*name), std::move(*type));
}

json::Result<Schema> schema_deserialize(json::Reader& r) {
  SchemaBuilder builder;
  // Entries are added in array order, so each field's number is its position in the array.
  auto st = json::read_array(r, "a sequence", [&](json::Reader& rr, std::size_t) -> json::Status {
    auto entry = field_entry_deserialize(rr);
    if (!entry) return json::fail(std::move(entry.error()));
    auto added = builder.try_add_field(std::move(*entry));
    // A duplicate name is turned into a data error located at the reader's position, instead of
    // stopping the engine as add_field would.
    if (!added) return json::fail(rr.locate(json::Error::data(added.error())));
    return {};
  });
  if (!st) return json::fail(std::move(st.error()));
  return std::move(builder).build();
}

// Decodes the whole text as one schema array; any decode failure comes back as the result's error.
json::Result<Schema> schema_from_json(std::string_view text) {
  return json::decode_text_with<Schema>(text, [](json::Reader& r) { return schema_deserialize(r); });
}

}  // namespace lumidex::schema
