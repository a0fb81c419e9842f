// The opened field norm file of a segment: one sub-file per field with norms. Immutable
// and shared by every reader taken from it; safe from any thread.
#pragma once

#include <optional>
#include <string_view>

#include "lumidex-common/engine_error.hpp"
#include "lumidex/directory/composite_file.hpp"
#include "lumidex/fieldnorm/fieldnorm_reader.hpp"
#include "lumidex/schema/field.hpp"

namespace lumidex::fieldnorm {

class FieldNormReaders {
 public:
  // Opens the composite file; an I/O failure is an IoError.
  static common::EngineResult<FieldNormReaders> open(const common::FileSlice& file);

  // The sub-file (field, 0), or none.
  std::optional<common::FileSlice> get_field(schema::Field field) const;
  // The field's reader; a field without a sub-file is the schema error
  // "Field norm not found for field \"<name>\". Was the field set to record norm during indexing?".
  common::EngineResult<FieldNormReader> get_reader(schema::Field field,
                                                   std::string_view field_name) const;

 private:
  explicit FieldNormReaders(directory::CompositeFile file) : file_(std::move(file)) {}
  directory::CompositeFile file_;
};

}  // namespace lumidex::fieldnorm
