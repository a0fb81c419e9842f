// The built-in analyzer chains "default" (simple tokenizer, long-token filter of 40 bytes,
// lower-caser) and "en_stem" (the same, then the Snowball English stemmer), each one object
// that owns its token and buffers. One thread at a time; copies are independent.
#pragma once

#include <memory>
#include <string>

#include "lumidex/tokenizer/filters.hpp"
#include "lumidex/tokenizer/tokenizers.hpp"

namespace lumidex::tokenizer {

inline constexpr std::size_t kDefaultLongTokenLimit = 40;

class DefaultAnalyzer final : public CopyableTokenizer<DefaultAnalyzer> {
 public:
  std::unique_ptr<TokenStream> token_stream(std::string_view text) override;

 private:
  Token token_;
  std::size_t limit_ = kDefaultLongTokenLimit;
  std::string lower_buffer_;
};

class EnStemAnalyzer final : public CopyableTokenizer<EnStemAnalyzer> {
 public:
  EnStemAnalyzer() : stemmer_("english") {}
  std::unique_ptr<TokenStream> token_stream(std::string_view text) override;

 private:
  Token token_;
  std::size_t limit_ = kDefaultLongTokenLimit;
  std::string lower_buffer_;
  Stemmer stemmer_;
  std::string stem_buffer_;
};

}  // namespace lumidex::tokenizer
