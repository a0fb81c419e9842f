/*
 * Keeps one optional byte buffer per schema field, indexed by field id. record() fills it as
 * documents are indexed, and fill_up_to_max_doc() sizes it to the segment's document count.
 * field_bytes() then reads it out, optionally reordered through a new-to-old id map, and
 * serialize() writes the result.
 */
#include "lumidex/fieldnorm/fieldnorms_writer.hpp"

#include "lumidex/fieldnorm/fieldnorm_table.hpp"
#include "lumidex/schema/fatal.hpp"

namespace lumidex::fieldnorm {

FieldNormsWriter FieldNormsWriter::for_schema(const schema::Schema& schema) {
  FieldNormsWriter w;
  // Every field gets a slot so that field.id indexes buffers_ directly; slots of fields without
  // norms stay empty.
  w.buffers_.resize(schema.num_fields());
  for (std::size_t i = 0; i < schema.num_fields(); ++i) {
    const auto& entry = schema.fields()[i];
    if (entry.is_indexed() && entry.has_fieldnorms()) {
      w.buffers_[i].emplace();
      w.buffers_[i]->reserve(1000);
    }
  }
  return w;
}

void FieldNormsWriter::record(std::uint32_t doc, schema::Field field, std::uint32_t token_count) {
  if (field.id >= buffers_.size() || !buffers_[field.id]) return;
  auto& buffer = *buffers_[field.id];
  // Documents must arrive in increasing order per field. A doc below the length is already
  // covered, by its own record or by zero padding for a later doc.
  if (buffer.size() > doc) schema::fatal("Cannot register a given fieldnorm twice");
  // Pads skipped docs with id 0: at length 1, recording doc 3 grows the buffer to 3 and then
  // appends the fourth byte.
  buffer.resize(doc, 0);
  buffer.push_back(fieldnorm_to_id(token_count));
}

void FieldNormsWriter::fill_up_to_max_doc(std::uint32_t max_doc) {
  for (auto& buffer : buffers_) {
    if (buffer) buffer->resize(max_doc, 0);
  }
}

std::vector<std::pair<schema::Field, std::vector<std::uint8_t>>> FieldNormsWriter::field_bytes(
    std::optional<std::span<const std::uint32_t>> new_to_old) const {
  std::vector<std::pair<schema::Field, std::vector<std::uint8_t>>> out;
  for (std::size_t i = 0; i < buffers_.size(); ++i) {
    if (!buffers_[i]) continue;
    const auto& buffer = *buffers_[i];
    if (!new_to_old) {
      out.emplace_back(schema::Field(static_cast<std::uint32_t>(i)), buffer);
      continue;
    }
    std::vector<std::uint8_t> remapped;
    remapped.reserve(new_to_old->size());
    for (std::uint32_t old_doc : *new_to_old) {
      // Old ids past the buffer's end read as 0, as FieldNormReader does for short files.
      remapped.push_back(old_doc < buffer.size() ? buffer[old_doc] : 0);
    }
    out.emplace_back(schema::Field(static_cast<std::uint32_t>(i)), std::move(remapped));
  }
  return out;
}

common::IoResult<void> FieldNormsWriter::serialize(
    directory::CompositeFileWriter& composite,
    std::optional<std::span<const std::uint32_t>> new_to_old) const {
  for (const auto& [field, bytes] : field_bytes(new_to_old)) {
    auto out = composite.for_field(field.id, 0);
    // The first failing sub-file returns at once, so close() is never reached.
    if (!out) return tl::unexpected(out.error());
    if (auto r = (*out)->write_all(bytes); !r) return r;
    if (auto r = (*out)->flush(); !r) return r;
  }
  return composite.close();
}

const std::vector<std::uint8_t>* FieldNormsWriter::buffer(schema::Field field) const {
  if (field.id >= buffers_.size() || !buffers_[field.id]) return nullptr;
  return &*buffers_[field.id];
}

}  // namespace lumidex::fieldnorm
