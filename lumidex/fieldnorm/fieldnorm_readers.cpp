/*
 * Opens a segment's field norm composite file and hands out one reader per field, finding the
 * field's sub-file by field id and index 0 and reading it whole.
 */
#include "lumidex/fieldnorm/fieldnorm_readers.hpp"

#include "lumidex-common/debug_text.hpp"

namespace lumidex::fieldnorm {

common::EngineResult<FieldNormReaders> FieldNormReaders::open(const common::FileSlice& file) {
  auto composite = directory::CompositeFile::open(file);
  if (!composite) return common::fail(common::EngineError::io(composite.error()));
  return FieldNormReaders(std::move(*composite));
}

std::optional<common::FileSlice> FieldNormReaders::get_field(schema::Field field) const {
  return file_.open_read(field.id, 0);
}

common::EngineResult<FieldNormReader> FieldNormReaders::get_reader(
    schema::Field field, std::string_view field_name) const {
  auto slice = get_field(field);
  // A missing sub-file means no norms were written for this field, so it is reported as a schema
  // error rather than an I/O error.
  if (!slice) {
    return common::fail(common::EngineError::schema_error(
        "Field norm not found for field " + common::debug_quoted(field_name) +
        ". Was the field set to record norm during indexing?"));
  }
  return FieldNormReader::open(*slice);
}

}  // namespace lumidex::fieldnorm
