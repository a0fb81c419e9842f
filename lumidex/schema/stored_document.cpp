/*
 * Turns a document's stored field values into bytes and back. serialize_document writes a value
 * count, then for each stored field a little-endian u32 field number followed by write_value's
 * output: a type byte and its payload, with arrays and objects recursing. deserialize_document
 * reverses this through decode_typed, which reads the type byte with read_value_type_code and
 * hands the payload to decode_value. Every read takes a Bytes span by reference and advances it
 * past what it consumed, so reads must run in stream order. Read failures come back as
 * DeserializeError, mostly CorruptedValue wrapped around an IoError.
 */
#include "lumidex/schema/stored_document.hpp"

#include <algorithm>
#include <cstring>

#include <boost/json/value.hpp>

#include "lumidex-common/vint.hpp"
#include "platform/json/text_reader.hpp"

namespace lumidex::schema {

namespace {

using common::Bytes;
using common::ByteVec;
using common::IoErrorKind;

// Wraps a new I/O error of the given kind and text as a CorruptedValue error, ready to return from
// any DeserializeResult function.
tl::unexpected<DeserializeError> corrupted(IoErrorKind kind, std::string text) {
  return tl::unexpected(corrupted_value_error(common::IoError::custom(kind, std::move(text))));
}

tl::unexpected<DeserializeError> corrupted(common::IoError error) {
  return tl::unexpected(corrupted_value_error(std::move(error)));
}

// Every read that finds fewer bytes than a fixed-size or length-prefixed value needs reports this
// same UnexpectedEof error.
tl::unexpected<DeserializeError> short_input() {
  return corrupted(IoErrorKind::UnexpectedEof, common::kFailedToFillWholeBuffer);
}

// Text for a container whose written element count differs from the count already placed in front
// of it; expected 4 and got 2 gives "... expected 4 entries, got 2 entries".
std::string count_mismatch(std::uint64_t expected, std::uint64_t got) {
  return "Unexpected number of entries written to serializer, expected " +
         std::to_string(expected) + " entries, got " + std::to_string(got) + " entries";
}

void write_u64_le(ByteVec& out, std::uint64_t v) { common::append_u64_le(out, v); }

// Texts are read back only when they are UTF-8, so nothing else is written.
common::IoResult<void> check_utf8(std::string_view text) {
  if (!common::is_valid_utf8(common::as_bytes(text))) {
    return common::io_fail(IoErrorKind::InvalidInput, "stream did not contain valid UTF-8");
  }
  return {};
}

// The UTF-8 check runs before the type byte is pushed, so invalid text fails with InvalidInput and
// leaves out unchanged; valid text becomes kText, then the VInt length, then the raw bytes.
common::IoResult<void> write_text(ByteVec& out, std::string_view text) {
  if (auto r = check_utf8(text); !r) return r;
  out.push_back(stored_code::kText);
  common::write_vint_prefixed_bytes(text, out);
  return {};
}

std::uint64_t f64_to_stored(double v) { return f64_to_u64(v); }
double stored_to_f64(std::uint64_t v) { return u64_to_f64(v); }

// A failure inside an array or object returns at once and leaves the bytes of earlier elements in
// out, so callers must discard the buffer on error.
common::IoResult<void> write_value(const OwnedValue& value, ByteVec& out) {
  switch (value.kind()) {
    case ValueKind::Null: out.push_back(stored_code::kNull); return {};
    case ValueKind::Str: return write_text(out, *value.as_str());
    // Pre-tokenized strings take two code bytes, kExtended then kExtPreTokenized, before their
    // JSON body; read_value_type_code expects the same pair.
    case ValueKind::PreTokStr: {
      out.push_back(stored_code::kExtended);
      out.push_back(stored_code::kExtPreTokenized);
      return tokenizer::pre_tokenized_string_to_json(*value.as_pre_tokenized(), out);
    }
    case ValueKind::U64:
      out.push_back(stored_code::kU64);
      write_u64_le(out, *value.as_u64());
      return {};
    // Signed values keep their two's-complement bit pattern, so -1 is written as eight 0xFF bytes
    // and cast back on read.
    case ValueKind::I64:
      out.push_back(stored_code::kI64);
      write_u64_le(out, static_cast<std::uint64_t>(*value.as_i64()));
      return {};
    // The float goes through the order-preserving f64_to_u64 mapping, and stored_to_f64 undoes it
    // on read.
    case ValueKind::F64:
      out.push_back(stored_code::kF64);
      write_u64_le(out, f64_to_stored(*value.as_f64()));
      return {};
    case ValueKind::Bool:
      out.push_back(stored_code::kBool);
      out.push_back(*value.as_bool() ? 1 : 0);
      return {};
    // Dates are stored as microseconds. Division truncates toward zero, so 1_234_567_891 ns is
    // written as 1_234_567 and reads back as 1_234_567_000 ns, and -1_500 ns becomes -1.
    case ValueKind::Date:
      out.push_back(stored_code::kDate);
      write_u64_le(out, static_cast<std::uint64_t>(value.as_date()->nanos / 1000));
      return {};
    case ValueKind::Facet:
      // Facet text gets the same UTF-8 check as plain text, but its own type code.
      if (auto r = check_utf8(value.as_facet()->encoded_str()); !r) return r;
      out.push_back(stored_code::kFacet);
      common::write_vint_prefixed_bytes(std::string_view(value.as_facet()->encoded_str()), out);
      return {};
    case ValueKind::Bytes:
      out.push_back(stored_code::kBytes);
      common::write_vint_prefixed_bytes(Bytes(*value.as_bytes()), out);
      return {};
    case ValueKind::IpAddr: {
      out.push_back(stored_code::kIpAddr);
      // The address as a 128-bit number, first octet most significant, little-endian.
      const Ipv6Addr addr = *value.as_ip_addr();
      // decode_value undoes this with reverse_copy over the same 16 bytes.
      out.insert(out.end(), addr.rbegin(), addr.rend());
      return {};
    }
    case ValueKind::Array: {
      const auto& elements = *value.as_array();
      out.push_back(stored_code::kArray);
      // The count precedes the elements and there is no end marker, so the reader relies on it to
      // know where the array ends.
      common::vint_serialize_u64(elements.size(), out);
      std::uint64_t written = 0;
      for (const auto& element : elements) {
        if (auto r = write_value(element, out); !r) return r;
        ++written;
      }
      if (written != elements.size()) {
        return common::io_fail(IoErrorKind::Other, count_mismatch(elements.size(), written));
      }
      return {};
    }
    case ValueKind::Object: {
      const auto& object = *value.as_object();
      out.push_back(stored_code::kObject);
      // The count covers keys and values separately, so an object with 3 members declares 6;
      // decode_value refuses an odd count for this reason.
      const std::uint64_t expected = 2 * static_cast<std::uint64_t>(object.size());
      common::vint_serialize_u64(expected, out);
      std::uint64_t written = 0;
      for (const auto& [key, member] : object) {
        // Each key is written as an ordinary text value with its own kText byte, and decode_value
        // checks for that byte before reading the key.
        if (auto r = write_text(out, key); !r) return r;
        if (auto r = write_value(member, out); !r) return r;
        written += 2;
      }
      if (written != expected) {
        return common::io_fail(IoErrorKind::Other, count_mismatch(expected, written));
      }
      return {};
    }
  }
  // Reached only for a kind value the switch does not list; nothing is appended then.
  return {};
}

// Fixed eight-byte little-endian read. On short input the span is emptied before failing, so no
// later read can resume from a misaligned position.
DeserializeResult<std::uint64_t> read_u64(Bytes& input) {
  if (input.size() < 8) {
    input = {};
    return short_input();
  }
  const std::uint64_t v = common::load_u64_le(input.data());
  input = input.subspan(8);
  return v;
}

// VInt decoding errors from the common library are passed on as CorruptedValue.
DeserializeResult<std::uint64_t> read_length(Bytes& input) {
  auto len = common::vint_read_u64(input);
  if (!len) return corrupted(len.error());
  return *len;
}

// A VInt length and exactly that many bytes; input that ends first is refused, never
// taken as a shorter value.
DeserializeResult<Bytes> read_sized(Bytes& input) {
  auto len = read_length(input);
  if (!len) return tl::unexpected(std::move(len.error()));
  // The length is compared with the bytes left before first() is called. A declared length of 1000
  // with 10 bytes left fails instead of reading past the span, and the cast to size_t is then
  // lossless.
  if (*len > input.size()) {
    input = {};
    return short_input();
  }
  const Bytes bytes = input.first(static_cast<std::size_t>(*len));
  input = input.subspan(bytes.size());
  return bytes;
}

// Invalid UTF-8 here is reported as InvalidData, while the writer's check reports InvalidInput
// with the same text.
DeserializeResult<std::string> read_text(Bytes& input) {
  auto bytes = read_sized(input);
  if (!bytes) return tl::unexpected(std::move(bytes.error()));
  if (!common::is_valid_utf8(*bytes)) {
    return corrupted(IoErrorKind::InvalidData, "stream did not contain valid UTF-8");
  }
  return std::string(common::as_string_view(*bytes));
}

// Dates produced from JSON keep whole microseconds, as if they had been stored.
void truncate_dates_to_micros(OwnedValue& value) {
  // Truncation is toward zero, so 1_999 ns becomes 1_000 ns. Arrays and objects are rebuilt from a
  // fixed copy, recursing to any depth.
  if (auto d = value.as_date()) {
    value = OwnedValue::from_date(DateTime{(d->nanos / 1000) * 1000});
  } else if (const auto* array = value.as_array()) {
    ValueArray copy = *array;
    for (auto& element : copy) truncate_dates_to_micros(element);
    value = OwnedValue::from_array(std::move(copy));
  } else if (const auto* object = value.as_object()) {
    ValueObject copy = *object;
    for (auto& [key, member] : copy) truncate_dates_to_micros(member);
    value = OwnedValue::from_object(std::move(copy));
  }
}

// Reads one JSON value from the start of the remaining bytes and advances input by the reader's
// offset, clamped so it cannot pass the span's end. A top-level value that is not an object fails
// with the reader's invalid-type text. Errors here are of the Custom kind, not CorruptedValue, so
// display() shows their text unchanged.
DeserializeResult<OwnedValue> decode_json_object(Bytes& input) {
  platform::json::TextReader reader(common::as_string_view(input));
  auto kind = reader.peek();
  if (!kind) return tl::unexpected(DeserializeError::custom(kind.error().text()));
  if (*kind != platform::json::Kind::Object) {
    return tl::unexpected(DeserializeError::custom(reader.invalid_type("a map").text()));
  }
  auto json = reader.read_value();
  if (!json) return tl::unexpected(DeserializeError::custom(json.error().text()));
  input = input.subspan(std::min(reader.offset(), input.size()));
  OwnedValue value = owned_value_from_json(*json);
  truncate_dates_to_micros(value);
  return value;
}

// Declared ahead because decode_typed and decode_value call each other for nested arrays and
// objects.
DeserializeResult<OwnedValue> decode_value(StoredValueType tag, Bytes& input, int depth);

// depth counts the enclosing containers. It passes through unchanged, so only the Array and Object
// cases raise it.
DeserializeResult<OwnedValue> decode_typed(Bytes& input, int depth) {
  auto tag = read_value_type_code(input);
  if (!tag) return corrupted(std::move(tag.error()));
  return decode_value(*tag, input, depth);
}

DeserializeResult<OwnedValue> decode_value(StoredValueType tag, Bytes& input, int depth) {
  switch (tag) {
    case StoredValueType::Null: return OwnedValue::null();
    case StoredValueType::String: {
      auto text = read_text(input);
      if (!text) return tl::unexpected(std::move(text.error()));
      return OwnedValue::from_string(std::move(*text));
    }
    case StoredValueType::U64: {
      auto v = read_u64(input);
      if (!v) return tl::unexpected(std::move(v.error()));
      return OwnedValue::from_u64(*v);
    }
    case StoredValueType::I64: {
      auto v = read_u64(input);
      if (!v) return tl::unexpected(std::move(v.error()));
      return OwnedValue::from_i64(static_cast<std::int64_t>(*v));
    }
    case StoredValueType::F64: {
      auto v = read_u64(input);
      if (!v) return tl::unexpected(std::move(v.error()));
      return OwnedValue::from_f64(stored_to_f64(*v));
    }
    case StoredValueType::DateTime: {
      auto v = read_u64(input);
      if (!v) return tl::unexpected(std::move(v.error()));
      std::int64_t nanos;
      // The stored microseconds must still fit in int64 after multiplying by 1000. For example,
      // 10^16 µs would be 10^19 ns, beyond the int64 maximum of about 9.22×10^18, so it is refused
      // instead of wrapping.
      if (__builtin_mul_overflow(static_cast<std::int64_t>(*v), std::int64_t{1000}, &nanos)) {
        return corrupted(IoErrorKind::InvalidData, "date value out of range");
      }
      return OwnedValue::from_date(DateTime{nanos});
    }
    case StoredValueType::Facet: {
      auto text = read_text(input);
      if (!text) return tl::unexpected(std::move(text.error()));
      return OwnedValue::from_facet(Facet::from_encoded(std::move(*text)));
    }
    case StoredValueType::Bytes: {
      auto bytes = read_sized(input);
      if (!bytes) return tl::unexpected(std::move(bytes.error()));
      return OwnedValue::from_bytes(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
    }
    case StoredValueType::IpAddr: {
      if (input.size() < 16) {
        input = {};
        return short_input();
      }
      Ipv6Addr addr;
      std::reverse_copy(input.begin(), input.begin() + 16, addr.begin());
      input = input.subspan(16);
      return OwnedValue::from_ip_addr(addr);
    }
    case StoredValueType::Bool: {
      // Empty input already matches the emptied state that other short reads leave behind.
      if (input.empty()) return short_input();
      const std::uint8_t b = input[0];
      input = input.subspan(1);
      // Only 0 and 1 are accepted. Any other byte is consumed first and then fails as corrupt
      // data.
      if (b > 1) {
        return corrupted(IoErrorKind::InvalidData,
                         "invalid bool value on deserialization, data corrupted");
      }
      return OwnedValue::from_bool(b == 1);
    }
    case StoredValueType::PreTokStr: {
      // The tokenizer reads its body from input directly, and its I/O errors are wrapped as
      // CorruptedValue.
      auto value = tokenizer::pre_tokenized_string_from_json(input);
      if (!value) return corrupted(std::move(value.error()));
      return OwnedValue::from_pre_tokenized(std::move(*value));
    }
    case StoredValueType::Array: {
      // The depth check comes before the count is read. A stream of nested array codes therefore
      // fails at kMaxStoredNesting levels, which bounds the recursion.
      if (depth >= kMaxStoredNesting) {
        return corrupted(IoErrorKind::InvalidData, "arrays and objects nest too deeply");
      }
      auto count = read_length(input);
      if (!count) return tl::unexpected(std::move(count.error()));
      // Reservation is capped by the bytes left, so a declared count of 2^40 with 10 bytes
      // remaining reserves 10.
      ValueArray elements;
      // Every element takes at least its type byte.
      elements.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*count, input.size())));
      for (std::uint64_t i = 0; i < *count; ++i) {
        auto element = decode_typed(input, depth + 1);
        if (!element) return tl::unexpected(std::move(element.error()));
        elements.push_back(std::move(*element));
      }
      return OwnedValue::from_array(std::move(elements));
    }
    case StoredValueType::Object: {
      if (depth >= kMaxStoredNesting) {
        return corrupted(IoErrorKind::InvalidData, "arrays and objects nest too deeply");
      }
      auto count = read_length(input);
      if (!count) return tl::unexpected(std::move(count.error()));
      // An odd count would leave a key without its value, so it is refused before any member is
      // read.
      if (*count % 2 != 0) {
        return corrupted(IoErrorKind::InvalidData,
                         "object with an odd number of elements: a key without a value");
      }
      ValueObject object;
      for (std::uint64_t read = 0; read < *count; read += 2) {
        auto key_tag = read_value_type_code(input);
        if (!key_tag) return corrupted(std::move(key_tag.error()));
        // A key must carry the String code; any other tag fails as TypeMismatch holding both tags,
        // which display() names.
        if (*key_tag != StoredValueType::String) {
          return tl::unexpected(DeserializeError::type_mismatch(StoredValueType::String, *key_tag));
        }
        auto key = read_text(input);
        if (!key) return tl::unexpected(std::move(key.error()));
        auto member = decode_typed(input, depth + 1);
        if (!member) return tl::unexpected(std::move(member.error()));
        object.insert_or_assign(std::move(*key), std::move(*member));
      }
      return OwnedValue::from_object(std::move(object));
    }
    // The JSON form has no length prefix; decode_json_object finds its end by parsing.
    case StoredValueType::JSONObject: return decode_json_object(input);
  }
  // Reached only for a tag value the switch does not list.
  return OwnedValue::null();
}

}  // namespace

const char* stored_value_type_name(StoredValueType type) {
  switch (type) {
    case StoredValueType::Null: return "Null";
    case StoredValueType::String: return "String";
    case StoredValueType::U64: return "U64";
    case StoredValueType::I64: return "I64";
    case StoredValueType::F64: return "F64";
    case StoredValueType::DateTime: return "DateTime";
    case StoredValueType::Facet: return "Facet";
    case StoredValueType::Bytes: return "Bytes";
    case StoredValueType::IpAddr: return "IpAddr";
    case StoredValueType::Bool: return "Bool";
    case StoredValueType::PreTokStr: return "PreTokStr";
    case StoredValueType::Array: return "Array";
    case StoredValueType::Object: return "Object";
    case StoredValueType::JSONObject: return "JSONObject";
  }
  return "";
}

// Each factory sets only the fields its kind uses; the others keep their Null and empty defaults.
DeserializeError DeserializeError::unsupported_type(StoredValueType type) {
  DeserializeError e;
  e.kind_ = Kind::UnsupportedType;
  e.actual_ = type;
  return e;
}

DeserializeError DeserializeError::type_mismatch(StoredValueType expected, StoredValueType actual) {
  DeserializeError e;
  e.kind_ = Kind::TypeMismatch;
  e.expected_ = expected;
  e.actual_ = actual;
  return e;
}

DeserializeError DeserializeError::corrupted_value(common::IoError error) {
  DeserializeError e;
  e.kind_ = Kind::CorruptedValue;
  e.io_ = common::share(std::move(error));
  return e;
}

DeserializeError DeserializeError::custom(std::string text) {
  DeserializeError e;
  e.kind_ = Kind::Custom;
  e.text_ = std::move(text);
  return e;
}

std::string DeserializeError::display() const {
  switch (kind_) {
    case Kind::UnsupportedType:
      return std::string("Unsupported Type: ") + stored_value_type_name(actual_) +
             " cannot be deserialized from the given visitor";
    case Kind::TypeMismatch:
      return std::string("Type Mismatch: Expected ") + stored_value_type_name(expected_) +
             " but found " + stored_value_type_name(actual_);
    // io_ is set only by corrupted_value, so this branch depends on that factory being the only
    // way kind_ becomes CorruptedValue.
    case Kind::CorruptedValue: return "The value could not be read: " + io_->display();
    case Kind::Custom: return text_;
  }
  return text_;
}

// Writes the value's leaf with write_value, so a pre-tokenized string keeps its extended JSON form
// here, unlike in serialize_document.
common::IoResult<void> serialize_document_value(ValueView value, ByteVec& out) {
  return write_value(value.leaf(), out);
}

// Makes two passes over the fields. The first checks every field id against the schema and counts
// the stored ones, so an unknown field fails before anything is appended and the count can be
// written up front. For example, values for field 0 (stored), field 1 (not stored) and field 0
// again give a count of 2.
common::IoResult<void> serialize_document(const Schema& schema, const IndexDocument& doc,
                                          ByteVec& out) {
  std::uint64_t expected = 0;
  for (const auto& fv : doc.field_values()) {
    if (fv.field.id >= schema.num_fields()) {
      return common::io_fail(IoErrorKind::InvalidInput,
                             "field " + std::to_string(fv.field.id) + " is not part of the schema");
    }
    if (schema.get_field_entry(fv.field).is_stored()) ++expected;
  }
  common::vint_serialize_u64(expected, out);
  std::uint64_t written = 0;
  for (const auto& fv : doc.field_values()) {
    if (!schema.get_field_entry(fv.field).is_stored()) continue;
    // The field number is written as a little-endian u32, which deserialize_document reads back
    // with load_u32_le.
    common::append_u32_le(out, fv.field.id);
    if (const auto* pre = fv.value.as_pre_tokenized()) {
      // As a field's own value only the text is kept.
      if (auto r = write_text(out, pre->text); !r) return r;
    } else if (auto r = write_value(fv.value, out); !r) {
      return r;
    }
    ++written;
  }
  if (written != expected) return common::io_fail(IoErrorKind::Other, count_mismatch(expected, written));
  return {};
}

// Consumes one byte, or two after kExtended, and maps the code to its tag. An unknown code fails
// as InvalidData after the byte has been consumed. kText and kExtPreTokenized are both 0 but never
// clash, because the latter is read only after kExtended.
common::IoResult<StoredValueType> read_value_type_code(Bytes& input) {
  if (input.empty()) return common::io_fail(IoErrorKind::UnexpectedEof, common::kFailedToFillWholeBuffer);
  const std::uint8_t code = input[0];
  input = input.subspan(1);
  switch (code) {
    case stored_code::kText: return StoredValueType::String;
    case stored_code::kU64: return StoredValueType::U64;
    case stored_code::kI64: return StoredValueType::I64;
    case stored_code::kFacet: return StoredValueType::Facet;
    case stored_code::kBytes: return StoredValueType::Bytes;
    case stored_code::kDate: return StoredValueType::DateTime;
    case stored_code::kF64: return StoredValueType::F64;
    case stored_code::kExtended: {
      if (input.empty()) {
        return common::io_fail(IoErrorKind::UnexpectedEof, common::kFailedToFillWholeBuffer);
      }
      const std::uint8_t ext = input[0];
      input = input.subspan(1);
      if (ext == stored_code::kExtPreTokenized) return StoredValueType::PreTokStr;
      return common::io_fail(IoErrorKind::InvalidData,
                             "No extended field type is associated with code " + std::to_string(ext));
    }
    case stored_code::kJsonObject: return StoredValueType::JSONObject;
    case stored_code::kBool: return StoredValueType::Bool;
    case stored_code::kIpAddr: return StoredValueType::IpAddr;
    case stored_code::kNull: return StoredValueType::Null;
    case stored_code::kArray: return StoredValueType::Array;
    case stored_code::kObject: return StoredValueType::Object;
    default:
      return common::io_fail(IoErrorKind::InvalidData,
                             "No field type is associated with code " + std::to_string(code));
  }
}

// Depth starts at 0, so the full kMaxStoredNesting limit applies below this value.
DeserializeResult<OwnedValue> decode_document_value(StoredValueType tag, Bytes& input) {
  return decode_value(tag, input, 0);
}

// Field ids are not checked against any schema here, and each value is decoded with its own depth
// budget starting at 0.
DeserializeResult<IndexDocument> deserialize_document(Bytes input) {
  auto count = read_length(input);
  if (!count) return tl::unexpected(std::move(count.error()));
  // For example, a count of 1000 with 23 bytes left reserves 4 entries.
  IndexDocument doc;
  // Each entry takes at least its 4-byte field id and a type byte.
  doc.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*count, input.size() / 5)));
  for (std::uint64_t i = 0; i < *count; ++i) {
    // Fewer than 4 bytes left for the next field id fails as short input, even while the count
    // still promises entries.
    if (input.size() < 4) {
      input = {};
      return short_input();
    }
    const Field field(common::load_u32_le(input.data()));
    input = input.subspan(4);
    auto value = decode_typed(input, 0);
    if (!value) return tl::unexpected(std::move(value.error()));
    doc.add_field_value(field, std::move(*value));
  }
  // Bytes left after the declared number of entries are ignored.
  return doc;
}

// The DeserializeError is flattened to its display() text inside an engine deserialize error.
common::EngineResult<IndexDocument> document_from_stored_bytes(Bytes input) {
  auto doc = deserialize_document(input);
  if (!doc) return common::fail(common::EngineError::deserialize(doc.error().display()));
  return std::move(*doc);
}

}  // namespace lumidex::schema
