/*
 * Builds field norm readers from a whole file slice read into memory, from owned bytes, or as one
 * constant id for every document.
 */
#include "lumidex/fieldnorm/fieldnorm_reader.hpp"

namespace lumidex::fieldnorm {

common::EngineResult<FieldNormReader> FieldNormReader::open(const common::FileSlice& slice) {
  auto bytes = slice.read_bytes();
  if (!bytes) return common::fail(common::EngineError::io(bytes.error()));
  return from_bytes(std::move(*bytes));
}

FieldNormReader FieldNormReader::from_bytes(common::OwnedBytes bytes) {
  FieldNormReader r;
  r.bytes_ = std::move(bytes);
  return r;
}

FieldNormReader FieldNormReader::constant(std::uint32_t num_docs, std::uint32_t token_count) {
  FieldNormReader r;
  r.is_constant_ = true;
  r.num_docs_ = num_docs;
  // Kept as an id, not a count, so a token count of 41 reads back as 40.
  r.constant_id_ = fieldnorm_to_id(token_count);
  return r;
}

}  // namespace lumidex::fieldnorm
