/*
 * Encodes and decodes pre-tokenized strings as JSON, frames that JSON behind a VInt length for
 * storage, and implements the checked token access of the pre-tokenized stream. Decoding runs
 * through record specs for Token and PreTokenizedString. The Decode specialization makes Token
 * readable wherever the decoder meets one, including the elements of the tokens vector. Writing
 * checks UTF-8 and then emits the compact JSON behind its length. Reading checks the length and
 * UTF-8, applies a nesting pre-check, and then decodes.
 */
#include "lumidex/tokenizer/pre_tokenized.hpp"

#include "lumidex-common/vint.hpp"
#include "lumidex/schema/fatal.hpp"
#include "platform/json/decode.hpp"
#include "platform/json/writer.hpp"

namespace lumidex::tokenizer {

namespace {

namespace json = platform::json;

const json::RecordSpec<Token>& token_record() {
  // Built once on first use. All five token keys are required.
  static const auto spec = json::RecordSpec<Token>("Token")
                               .required("offset_from", &Token::offset_from)
                               .required("offset_to", &Token::offset_to)
                               .required("position", &Token::position)
                               .required("text", &Token::text)
                               .required("position_length", &Token::position_length);
  return spec;
}

}  // namespace
}  // namespace lumidex::tokenizer

template <>
struct platform::json::Decode<lumidex::tokenizer::Token> {
  // Delegates to the Token record spec so that the "tokens" array of a PreTokenizedString decodes
  // each element with the same required keys.
  static Result<lumidex::tokenizer::Token> read(Reader& r) {
    return lumidex::tokenizer::token_record().read(r);
  }
};

namespace lumidex::tokenizer {
namespace {

const json::RecordSpec<PreTokenizedString>& pre_tokenized_record() {
  static const auto spec = json::RecordSpec<PreTokenizedString>("PreTokenizedString")
                               .required("text", &PreTokenizedString::text)
                               .required("tokens", &PreTokenizedString::tokens);
  return spec;
}

// Whether arrays and objects nest deeper than the JSON reader's limit of 128 levels; the
// skipped members of unknown keys count too.
bool nests_too_deeply(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  // Counts open brackets outside strings only. Brackets inside "..." are ignored, and an escaped
  // quote (\") does not end the string. For example, 129 nested '[' return true at the 129th.
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > 128) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

}  // namespace

// A plain copy of the vector.
std::vector<Token> clone_tokens(const std::vector<Token>& tokens) { return tokens; }

std::string pre_tokenized_string_json(const PreTokenizedString& value) {
  // The capacity guess of twice the text size plus 64 bytes leaves room for escapes and the token
  // objects.
  json::Writer w(json::Style::Compact, value.text.size() * 2 + 64);
  w.begin_object().key("text").string(value.text).key("tokens").begin_array();
  for (const auto& t : value.tokens) {
    w.begin_object()
        .key("offset_from").uint(t.offset_from)
        .key("offset_to").uint(t.offset_to)
        .key("position").uint(t.position)
        .key("text").string(t.text)
        .key("position_length").uint(t.position_length)
        .end_object();
  }
  w.end_array().end_object();
  return w.take();
}

common::IoResult<PreTokenizedString> pre_tokenized_string_parse_json(std::string_view text) {
  // Refused before decoding. This failure and a decode failure both give the same parse error.
  if (nests_too_deeply(text)) {
    return common::io_fail(common::IoErrorKind::Other, kPreTokenizedParseError);
  }
  auto parsed = json::decode_text(text, pre_tokenized_record());
  if (!parsed) return common::io_fail(common::IoErrorKind::Other, kPreTokenizedParseError);
  return std::move(*parsed);
}

common::IoResult<void> pre_tokenized_string_to_json(const PreTokenizedString& value,
                                                    common::ByteVec& out) {
  // The JSON form holds only UTF-8 texts; anything else could not be read back.
  bool utf8 = common::is_valid_utf8(common::as_bytes(value.text));
  // Every token text is checked as well as the main text, because any one of them must read back.
  for (const auto& t : value.tokens) utf8 = utf8 && common::is_valid_utf8(common::as_bytes(t.text));
  if (!utf8) return common::io_fail(common::IoErrorKind::Other, kPreTokenizedDumpError);
  const std::string text = pre_tokenized_string_json(value);
  // Writes the VInt length, then the JSON bytes.
  common::write_vint_prefixed_bytes(std::string_view(text), out);
  return {};
}

common::IoResult<PreTokenizedString> pre_tokenized_string_from_json(common::Bytes& input) {
  // A declared length beyond the input is refused: a shorter text would parse as
  // something else than what was written.
  auto len = common::vint_read_u64(input);
  if (!len) return tl::unexpected(len.error());
  if (*len > input.size()) {
    // The input is emptied, so after a failed read nothing after it is consumed by accident.
    input = {};
    return common::io_fail(common::IoErrorKind::UnexpectedEof, common::kFailedToFillWholeBuffer);
  }
  // For example, with a length of 10 and 25 bytes left, 10 bytes are taken and 15 remain in the
  // input.
  const auto text = input.first(static_cast<std::size_t>(*len));
  input = input.subspan(text.size());
  // The bytes are consumed before this check, so the input has already advanced past them when
  // UTF-8 fails.
  if (!common::is_valid_utf8(text)) {
    return common::io_fail(common::IoErrorKind::InvalidData, "stream did not contain valid UTF-8");
  }
  return pre_tokenized_string_parse_json(common::as_string_view(text));
}

const Token& PreTokenizedTokenStream::token() const {
  // current_ starts at -1 and advance increments it first. With two tokens, the first two advances
  // reach indices 0 and 1. The third sets current_ to 2 and returns false, after which token()
  // stops the engine.
  if (current_ < 0) schema::fatal("TokenStream not initialized. You should call advance() at least once.");
  if (current_ >= static_cast<std::int64_t>(value_.tokens.size())) {
    schema::fatal("TokenStream used after its end");
  }
  return value_.tokens[static_cast<std::size_t>(current_)];
}

Token& PreTokenizedTokenStream::token_mut() {
  // Shares the bounds checks of token(). Writes go into the stream's own copy of the tokens, never
  // into the caller's string.
  return const_cast<Token&>(static_cast<const PreTokenizedTokenStream*>(this)->token());
}

}  // namespace lumidex::tokenizer
