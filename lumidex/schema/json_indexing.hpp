// The indexing walk of JSON-object fields: every leaf of a document's object becomes a term
// under the path of keys that leads to it. While a segment is in memory a JSON term reads
// header (field, 'j'), the path's unordered id (u32 big-endian), the value type byte and
// the value (8 bytes big-endian, or the token bytes of text).
// The walk is run by the one thread that writes the segment.
#pragma once

#include <cstdint>
#include <string_view>

#include "lumidex/schema/json_path.hpp"
#include "lumidex/schema/term.hpp"
#include "lumidex/schema/value.hpp"
#include "lumidex/tokenizer/token_stream.hpp"

namespace lumidex::schema {

// What the walk hands its leaves to: the field's in-memory postings writer together with
// the segment's path table.
class JsonIndexSink {
 public:
  virtual ~JsonIndexSink() = default;
  // The unordered id of a path: a path seen for the first time in the segment gets the
  // number of paths seen before it.
  virtual std::uint32_t unordered_path_id(std::string_view path) = 0;
  // Indexes every token of the stream: each token's bytes appended to the term's prefix.
  // Texts under one path id in one document field continue one position sequence; the
  // sink keeps that position record per path id (created zeroed on first use) and the
  // caller resets it for every document field.
  virtual void index_text(std::uint32_t doc, tokenizer::TokenStream& tokens, Term& term,
                          std::uint32_t path_id) = 0;
  // Records that the document holds the term at the position.
  virtual void subscribe(std::uint32_t doc, std::uint32_t position, const Term& term) = 0;
};

// Indexes every entry of the object under the writer's current path, keys in ascending
// byte order. `term` carries the field's 5-byte header, which the walk never rewrites.
void index_json_object(std::uint32_t doc, const ValueObject& object,
                       tokenizer::AnalyzerPipeline& analyzer, Term& term, JsonPathWriter& path,
                       JsonIndexSink& sink);

// Indexes one value under the current path: objects extend the path, arrays do not, null
// gives nothing. Facets, bytes, IP addresses and pre-tokenized texts stop the engine.
void index_json_value(std::uint32_t doc, const OwnedValue& value,
                      tokenizer::AnalyzerPipeline& analyzer, Term& term, JsonPathWriter& path,
                      JsonIndexSink& sink);

}  // namespace lumidex::schema
