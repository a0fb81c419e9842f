#include "lumidex/tokenizer/analyzers.hpp"

namespace lumidex::tokenizer {

namespace {
using DefaultChain = LowerCaserStream<LongTokenFilterStream<SimpleTokenStream>>;
}

std::unique_ptr<TokenStream> DefaultAnalyzer::token_stream(std::string_view text) {
  token_.reset();
  lower_buffer_.clear();
  return std::make_unique<DefaultChain>(
      LongTokenFilterStream<SimpleTokenStream>(SimpleTokenStream(text, token_), limit_),
      lower_buffer_);
}

std::unique_ptr<TokenStream> EnStemAnalyzer::token_stream(std::string_view text) {
  token_.reset();
  lower_buffer_.clear();
  stem_buffer_.clear();
  return std::make_unique<StemmerStream<DefaultChain>>(
      DefaultChain(LongTokenFilterStream<SimpleTokenStream>(SimpleTokenStream(text, token_), limit_),
                   lower_buffer_),
      stemmer_, stem_buffer_);
}

}  // namespace lumidex::tokenizer
