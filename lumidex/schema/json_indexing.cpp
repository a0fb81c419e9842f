/*
 * Walks a JSON value tree and turns every leaf into an in-memory term under the key path leading
 * to it. Objects push and pop key segments on the shared path writer. Each leaf rewrites the
 * term's bytes after the header with the path's id from the sink, a type byte and the value, then
 * hands the term to the sink. Text leaves pass through the analyzer, and the sink appends each
 * token. Numbers, dates and booleans become one term at position 0.
 */
#include "lumidex/schema/json_indexing.hpp"

#include "lumidex/schema/fatal.hpp"

namespace lumidex::schema {

namespace {

// Cutting the buffer back to the header drops the previous leaf's bytes. Path id 3 of a U64 leaf
// then reads 00 00 00 03 and the type byte.
void set_path_prefix(Term& term, std::uint32_t path_id, TermValueType type) {
  auto& buffer = term.buffer();
  buffer.resize(kTermHeaderLen);
  buffer.push_back(static_cast<std::uint8_t>(path_id >> 24));
  buffer.push_back(static_cast<std::uint8_t>(path_id >> 16));
  buffer.push_back(static_cast<std::uint8_t>(path_id >> 8));
  buffer.push_back(static_cast<std::uint8_t>(path_id));
  buffer.push_back(static_cast<std::uint8_t>(type));
}

void subscribe_typed(std::uint32_t doc, Term& term, const JsonPathWriter& path,
                     JsonIndexSink& sink, TermValueType type, std::uint64_t encoded) {
  const std::uint32_t id = sink.unordered_path_id(path.as_str());
  set_path_prefix(term, id, type);
  auto& buffer = term.buffer();
  // The value is written most significant byte first, so byte order matches numeric order of the
  // encoded value.
  for (int shift = 56; shift >= 0; shift -= 8) {
    buffer.push_back(static_cast<std::uint8_t>(encoded >> shift));
  }
  // Non-text leaves carry no token positions, so each is recorded at position 0.
  sink.subscribe(doc, 0, term);
}

}  // namespace

void index_json_object(std::uint32_t doc, const ValueObject& object,
                       tokenizer::AnalyzerPipeline& analyzer, Term& term, JsonPathWriter& path,
                       JsonIndexSink& sink) {
  for (const auto& [key, value] : object) {
    // Each push is matched by a truncate, so the path is back to the object's own path for the
    // next key.
    path.push(key);
    index_json_value(doc, value, analyzer, term, path, sink);
    path.truncate();
  }
}

void index_json_value(std::uint32_t doc, const OwnedValue& value,
                      tokenizer::AnalyzerPipeline& analyzer, Term& term, JsonPathWriter& path,
                      JsonIndexSink& sink) {
  switch (value.kind()) {
    case ValueKind::Object:
      index_json_object(doc, *value.as_object(), analyzer, term, path, sink);
      return;
    case ValueKind::Array:
      // Array elements are indexed under the array's path itself, with no index segment.
      for (const auto& element : *value.as_array()) {
        index_json_value(doc, element, analyzer, term, path, sink);
      }
      return;
    case ValueKind::Null: return;
    case ValueKind::Str: {
      const std::uint32_t id = sink.unordered_path_id(path.as_str());
      // The prefix stops after the type byte; index_text appends each token's bytes after it.
      set_path_prefix(term, id, TermValueType::Str);
      auto stream = analyzer.token_stream(*value.as_str());
      sink.index_text(doc, *stream, term, id);
      return;
    }
    case ValueKind::U64:
      subscribe_typed(doc, term, path, sink, TermValueType::U64, *value.as_u64());
      return;
    case ValueKind::I64:
      subscribe_typed(doc, term, path, sink, TermValueType::I64, i64_to_u64(*value.as_i64()));
      return;
    case ValueKind::F64:
      subscribe_typed(doc, term, path, sink, TermValueType::F64, f64_to_u64(*value.as_f64()));
      return;
    case ValueKind::Date:
      subscribe_typed(doc, term, path, sink, TermValueType::Date,
                      i64_to_u64(value.as_date()->truncate_to_seconds().nanos));
      return;
    case ValueKind::Bool:
      subscribe_typed(doc, term, path, sink, TermValueType::Bool, *value.as_bool() ? 1 : 0);
      return;
    case ValueKind::Facet:
      fatal("not implemented: Facet support in dynamic fields is not yet implemented");
    case ValueKind::Bytes:
      fatal("not implemented: Bytes support in dynamic fields is not yet implemented");
    case ValueKind::IpAddr:
      fatal("not implemented: IP address support in dynamic fields is not yet implemented");
    case ValueKind::PreTokStr:
      fatal("not implemented: Pre-tokenized string support in dynamic fields is not yet implemented");
  }
}

}  // namespace lumidex::schema
