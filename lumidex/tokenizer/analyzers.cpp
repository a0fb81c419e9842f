/*
 * Builds the token streams of the two built-in analyzers by composing the simple tokenizer, the
 * long-token filter and the lower-caser, with the stemmer added on top for en_stem. The lower-case
 * buffer, the stem buffer and the stemmer stay members of the analyzer, and the filters hold them
 * by reference. A returned stream therefore depends on its analyzer, and the next token_stream
 * call clears the shared state.
 */
#include "lumidex/tokenizer/analyzers.hpp"

namespace lumidex::tokenizer {

namespace {

using DefaultChain = LowerCaserStream<LongTokenFilterStream<SimpleTokenStream>>;

// The simple tokenizer, the long-token filter and the lower-caser over a reset token.
DefaultChain default_chain(std::string_view text, Token& token, std::size_t limit,
                           std::string& lower_buffer) {
  // Clears the previous text's token and buffer before the new text is tokenized.
  token.reset();
  lower_buffer.clear();
  return DefaultChain(LongTokenFilterStream<SimpleTokenStream>(SimpleTokenStream(text, token), limit),
                      lower_buffer);
}

}  // namespace

std::unique_ptr<TokenStream> DefaultAnalyzer::token_stream(std::string_view text) {
  return std::make_unique<DefaultChain>(default_chain(text, token_, limit_, lower_buffer_));
}

std::unique_ptr<TokenStream> EnStemAnalyzer::token_stream(std::string_view text) {
  stem_buffer_.clear();
  // The stem buffer is cleared above, before the chain is wrapped, so no stem from the previous
  // text remains.
  return std::make_unique<StemmerStream<DefaultChain>>(default_chain(text, token_, limit_, lower_buffer_),
                                                       stemmer_, stem_buffer_);
}

}  // namespace lumidex::tokenizer
