// Pre-tokenized strings: text values that arrive already cut into tokens, their JSON form
// (kept inside stored documents) and the token stream that yields the tokens unchanged.
// Plain values; a stream owns its own copy of the string.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lumidex-common/bytes.hpp"
#include "lumidex-common/io_error.hpp"
#include "lumidex/tokenizer/token_stream.hpp"

namespace lumidex::tokenizer {

struct PreTokenizedString {
  std::string text;
  std::vector<Token> tokens;
  bool operator==(const PreTokenizedString&) const = default;
};

std::vector<Token> clone_tokens(const std::vector<Token>& tokens);

// The compact JSON form: {"text":...,"tokens":[{"offset_from":..,"offset_to":..,
// "position":..,"text":..,"position_length":..},...]}.
std::string pre_tokenized_string_json(const PreTokenizedString& value);
// Reads the JSON form: objects or arrays (text, tokens / the five token fields in order),
// unknown keys skipped, every key required, duplicates refused, nesting at most 128 deep,
// only white space after the value. Failures give the I/O error "Failed to parse string
// data as PreTokenizedString." (kind Other).
common::IoResult<PreTokenizedString> pre_tokenized_string_parse_json(std::string_view json);

// Appends the JSON form as a VInt length and the bytes.
common::IoResult<void> pre_tokenized_string_to_json(const PreTokenizedString& value,
                                                    common::ByteVec& out);
// Reads a VInt length and up to that many bytes of UTF-8 (as stored texts are read), then
// the JSON form.
common::IoResult<PreTokenizedString> pre_tokenized_string_from_json(common::Bytes& input);

inline constexpr const char* kPreTokenizedParseError =
    "Failed to parse string data as PreTokenizedString.";
inline constexpr const char* kPreTokenizedDumpError = "Failed to dump PreTokenizedString to json.";

// Yields the tokens of its own copy of the string, unchanged.
class PreTokenizedTokenStream final : public TokenStream {
 public:
  explicit PreTokenizedTokenStream(const PreTokenizedString& value)
      : value_{value.text, clone_tokens(value.tokens)} {}
  bool advance() override {
    ++current_;
    return current_ < static_cast<std::int64_t>(value_.tokens.size());
  }
  // Before the first advance, or after the end, these stop the engine.
  const Token& token() const override;
  Token& token_mut() override;

 private:
  PreTokenizedString value_;
  std::int64_t current_ = -1;
};

}  // namespace lumidex::tokenizer
