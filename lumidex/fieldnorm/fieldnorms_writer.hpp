// Collecting field norms while a segment is written: one byte buffer per field that keeps
// norms, byte d the id of document d. Owned by the one thread that writes the segment.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "lumidex-common/io_error.hpp"
#include "lumidex/directory/composite_file.hpp"
#include "lumidex/schema/schema.hpp"

namespace lumidex::fieldnorm {

class FieldNormsWriter {
 public:
  // A buffer for every field that is indexed and keeps field norms.
  static FieldNormsWriter for_schema(const schema::Schema& schema);

  // Records the token count of one document's field. Fields without a buffer are ignored;
  // documents skipped so far get id 0. Recording a document below the current length stops
  // the engine ("Cannot register a given fieldnorm twice").
  void record(std::uint32_t doc, schema::Field field, std::uint32_t token_count);
  // Brings every buffer to exactly max_doc bytes (padded with 0 or cut).
  void fill_up_to_max_doc(std::uint32_t max_doc);

  // The fields with a buffer and their bytes, in field order. With a mapping from new to
  // old document ids (a segment sorted by a field), byte i is the buffer's byte at the old
  // id of new document i.
  std::vector<std::pair<schema::Field, std::vector<std::uint8_t>>> field_bytes(
      std::optional<std::span<const std::uint32_t>> new_to_old) const;

  // Writes each field's bytes (see field_bytes) as the sub-file (field, 0) of the segment's
  // field norm file, in field order, then closes the composite writer.
  common::IoResult<void> serialize(directory::CompositeFileWriter& composite,
                                   std::optional<std::span<const std::uint32_t>> new_to_old) const;

  // The buffer of a field, or null.
  const std::vector<std::uint8_t>* buffer(schema::Field field) const;

 private:
  std::vector<std::optional<std::vector<std::uint8_t>>> buffers_;
};

}  // namespace lumidex::fieldnorm
