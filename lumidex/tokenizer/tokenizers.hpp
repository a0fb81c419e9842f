// The four tokenizers: simple (runs of alphanumeric characters), whitespace (runs of
// non-separators), raw (the whole text as one token) and facet (a facet path and each of
// its ancestors). Each object owns the token its streams write; one thread at a time.
#pragma once

#include <memory>
#include <string_view>

#include "lumidex/tokenizer/token_stream.hpp"

namespace lumidex::tokenizer {

// Base of the streams that write into a token their tokenizer object owns.
class OwnedTokenStream : public TokenStream {
 public:
  const Token& token() const override { return token_; }
  Token& token_mut() override { return token_; }

 protected:
  explicit OwnedTokenStream(Token& token) : token_(token) {}
  Token& token_;
};

// Tokens are maximal runs of alphanumeric characters: ASCII letters and digits, and
// non-ASCII characters with the Alphabetic property or in the categories Nd, Nl, No.
class SimpleTokenStream final : public OwnedTokenStream {
 public:
  SimpleTokenStream(std::string_view text, Token& token) : OwnedTokenStream(token), text_(text) {}
  bool advance() override;

 private:
  std::string_view text_;
  std::size_t offset_ = 0;
};

// Tokens are maximal runs of bytes other than TAB, LF, FF, CR and SPACE.
class WhitespaceTokenStream final : public OwnedTokenStream {
 public:
  WhitespaceTokenStream(std::string_view text, Token& token) : OwnedTokenStream(token), text_(text) {}
  bool advance() override;

 private:
  std::string_view text_;
  std::size_t offset_ = 0;
};

class RawTokenStream final : public OwnedTokenStream {
 public:
  explicit RawTokenStream(Token& token) : OwnedTokenStream(token) {}
  bool advance() override {
    const bool result = !emitted_;
    emitted_ = true;
    return result;
  }

 private:
  bool emitted_ = false;
};

// Over an encoded facet path: the root (empty text), then every prefix that ends at a
// segment boundary, 0x00 separators included. Offsets and position stay 0.
class FacetTokenStream final : public OwnedTokenStream {
 public:
  FacetTokenStream(std::string_view encoded_path, Token& token)
      : OwnedTokenStream(token), path_(encoded_path) {}
  bool advance() override;

 private:
  enum class State { RootNotEmitted, UpToPosition, Terminated };
  std::string_view path_;
  State state_ = State::RootNotEmitted;
  std::size_t emitted_up_to_ = 0;
};

class SimpleTokenizer final : public CopyableTokenizer<SimpleTokenizer> {
 public:
  std::unique_ptr<TokenStream> token_stream(std::string_view text) override;

 private:
  Token token_;
};

class WhitespaceTokenizer final : public CopyableTokenizer<WhitespaceTokenizer> {
 public:
  std::unique_ptr<TokenStream> token_stream(std::string_view text) override;

 private:
  Token token_;
};

class RawTokenizer final : public CopyableTokenizer<RawTokenizer> {
 public:
  std::unique_ptr<TokenStream> token_stream(std::string_view text) override;

 private:
  Token token_;
};

// Not registered in the tokenizer manager: the segment writer makes a stream per facet
// value. The token is reset to position 0, not to the pre-start value.
class FacetTokenizer final : public CopyableTokenizer<FacetTokenizer> {
 public:
  std::unique_ptr<TokenStream> token_stream(std::string_view encoded_path) override;

 private:
  Token token_;
};

}  // namespace lumidex::tokenizer
