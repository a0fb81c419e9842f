// The stored form of a document in the document store: a VInt value count, then per value
// its field number (u32 little-endian) and a self-describing value (type byte + payload).
// Writer and reader are plain functions over the caller's buffer; safe from any thread.
//
// The reader never trusts declared counts and lengths: room is reserved only for what the
// remaining bytes can hold, arrays and objects nest at most kMaxStoredNesting levels, and
// input that ends inside a value fails ("failed to fill whole buffer").
#pragma once

#include <cstdint>
#include <string>

#include <tl/expected.hpp>

#include "lumidex-common/bytes.hpp"
#include "lumidex-common/engine_error.hpp"
#include "lumidex-common/io_error.hpp"
#include "lumidex/schema/document.hpp"
#include "lumidex/schema/schema.hpp"
#include "lumidex/schema/value.hpp"

namespace lumidex::schema {

// Type codes of stored values.
namespace stored_code {
inline constexpr std::uint8_t kText = 0;
inline constexpr std::uint8_t kU64 = 1;
inline constexpr std::uint8_t kI64 = 2;
inline constexpr std::uint8_t kFacet = 3;
inline constexpr std::uint8_t kBytes = 4;
inline constexpr std::uint8_t kDate = 5;
inline constexpr std::uint8_t kF64 = 6;
inline constexpr std::uint8_t kExtended = 7;
inline constexpr std::uint8_t kJsonObject = 8;
inline constexpr std::uint8_t kBool = 9;
inline constexpr std::uint8_t kIpAddr = 10;
inline constexpr std::uint8_t kNull = 11;
inline constexpr std::uint8_t kArray = 12;
inline constexpr std::uint8_t kObject = 13;
inline constexpr std::uint8_t kExtPreTokenized = 0;
}  // namespace stored_code

inline constexpr int kMaxStoredNesting = 128;

enum class StoredValueType : std::uint8_t {
  Null,
  String,
  U64,
  I64,
  F64,
  DateTime,
  Facet,
  Bytes,
  IpAddr,
  Bool,
  PreTokStr,
  Array,
  Object,
  JSONObject,
};
// "Null", "String", ... "JSONObject".
const char* stored_value_type_name(StoredValueType type);

class DeserializeError {
 public:
  enum class Kind : std::uint8_t { UnsupportedType, TypeMismatch, CorruptedValue, Custom };

  static DeserializeError unsupported_type(StoredValueType type);
  static DeserializeError type_mismatch(StoredValueType expected, StoredValueType actual);
  static DeserializeError corrupted_value(common::IoError error);
  static DeserializeError custom(std::string text);

  Kind kind() const { return kind_; }
  StoredValueType expected() const { return expected_; }
  StoredValueType actual() const { return actual_; }
  // The I/O error of CorruptedValue, else null.
  const common::IoError* io_error() const { return io_.get(); }
  // "Unsupported Type: ...", "Type Mismatch: Expected ... but found ...",
  // "The value could not be read: <io error>", or the custom text.
  std::string display() const;

 private:
  Kind kind_ = Kind::Custom;
  StoredValueType expected_ = StoredValueType::Null;
  StoredValueType actual_ = StoredValueType::Null;
  common::SharedIoError io_;
  std::string text_;
};

inline DeserializeError corrupted_value_error(common::IoError error) {
  return DeserializeError::corrupted_value(std::move(error));
}

template <typename T>
using DeserializeResult = tl::expected<T, DeserializeError>;

// Appends the stored values of the document (fields whose entry says stored, in document
// order; a pre-tokenized string as its text alone). A field outside the schema fails with
// an InvalidInput error.
common::IoResult<void> serialize_document(const Schema& schema, const IndexDocument& doc,
                                          common::ByteVec& out);
// Appends one value: type byte and payload, recursing into arrays and objects.
common::IoResult<void> serialize_document_value(ValueView value, common::ByteVec& out);

// The tag of the next type byte (and extended code), the input advanced past them.
common::IoResult<StoredValueType> read_value_type_code(common::Bytes& input);
// One value's payload for a tag.
DeserializeResult<OwnedValue> decode_document_value(StoredValueType tag, common::Bytes& input);

// A whole stored document; bytes after the last value are not read.
DeserializeResult<IndexDocument> deserialize_document(common::Bytes input);
// The same, as an engine error ("Deserialize error: ...").
common::EngineResult<IndexDocument> document_from_stored_bytes(common::Bytes input);

// Fetches a document's bytes from a store reader (anything with
// get_document_bytes(doc) -> EngineResult<OwnedBytes>) and decodes them; the reader's own
// error comes back unchanged.
template <typename StoreReader>
common::EngineResult<IndexDocument> load_stored_document(const StoreReader& reader,
                                                         std::uint32_t doc) {
  auto bytes = reader.get_document_bytes(doc);
  if (!bytes) return tl::unexpected(std::move(bytes.error()));
  return document_from_stored_bytes(bytes->as_bytes());
}

}  // namespace lumidex::schema
