// Reading field norms: one field's bytes of a segment, one id per document, or a constant
// for fields without norms. Immutable once opened; share freely between threads.
#pragma once

#include <cstdint>

#include "lumidex-common/engine_error.hpp"
#include "lumidex-common/file_slice.hpp"
#include "lumidex-common/owned_bytes.hpp"
#include "lumidex/fieldnorm/fieldnorm_table.hpp"

namespace lumidex::fieldnorm {

class FieldNormReader {
 public:
  // The whole slice of one field's sub-file; an I/O failure is an IoError.
  static common::EngineResult<FieldNormReader> open(const common::FileSlice& slice);
  static FieldNormReader from_bytes(common::OwnedBytes bytes);
  // The same id for num_docs documents: fieldnorm_to_id(token_count).
  static FieldNormReader constant(std::uint32_t num_docs, std::uint32_t token_count);

  // The document's id. A document beyond the bytes (a short or damaged file) reads as id 0.
  std::uint8_t fieldnorm_id(std::uint32_t doc) const {
    if (!is_constant_) return doc < bytes_.size() ? bytes_[doc] : 0;
    return constant_id_;
  }
  std::uint32_t fieldnorm(std::uint32_t doc) const { return id_to_fieldnorm(fieldnorm_id(doc)); }
  std::uint32_t num_docs() const {
    return is_constant_ ? num_docs_ : static_cast<std::uint32_t>(bytes_.size());
  }
  bool is_constant() const { return is_constant_; }

 private:
  FieldNormReader() = default;
  bool is_constant_ = false;
  common::OwnedBytes bytes_;
  std::uint32_t num_docs_ = 0;
  std::uint8_t constant_id_ = 0;
};

}  // namespace lumidex::fieldnorm
