// Tokens and the interfaces of text analysis: token streams, tokenizer objects (one
// tokenizer or a whole analyzer chain behind one handle) and the analyzer pipeline.
// An object and the streams it hands out belong to one thread; every user analyzes with
// its own copy (AnalyzerPipeline copies deeply).
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

namespace lumidex::tokenizer {

struct Token {
  std::uint64_t offset_from = 0;  // byte offset of the token's first byte
  std::uint64_t offset_to = 0;    // byte offset just past its last byte
  // Ordinal in the stream; the reset value wraps to 0 on the first increment.
  std::uint64_t position = std::numeric_limits<std::uint64_t>::max();
  std::string text;
  std::uint64_t position_length = 1;

  // Offsets 0, position at its pre-start value, text emptied (capacity kept), length 1.
  void reset() {
    offset_from = 0;
    offset_to = 0;
    position = std::numeric_limits<std::uint64_t>::max();
    text.clear();
    position_length = 1;
  }
  bool operator==(const Token&) const = default;
};

class TokenStream {
 public:
  virtual ~TokenStream() = default;
  // Moves to the next token; false at the end.
  virtual bool advance() = 0;
  virtual const Token& token() const = 0;
  virtual Token& token_mut() = 0;

  // advance, then the current token; null once the stream has ended.
  const Token* next() { return advance() ? &token() : nullptr; }
  // Calls the sink with every remaining token.
  template <typename Sink>
  void process(Sink&& sink) {
    while (advance()) sink(token());
  }
};

class TokenizerObject {
 public:
  virtual ~TokenizerObject() = default;
  // Resets the object's own token and returns a stream over the text. The stream borrows
  // the object and the text: neither may be used or freed while it lives.
  virtual std::unique_ptr<TokenStream> token_stream(std::string_view text) = 0;
  // A deep copy: settings kept, token and buffers copied.
  virtual std::unique_ptr<TokenizerObject> clone_box() const = 0;
};

// Base of a tokenizer object whose copy constructor is its deep copy: clone_box copies
// the whole `Derived` object.
template <class Derived>
class CopyableTokenizer : public TokenizerObject {
 public:
  std::unique_ptr<TokenizerObject> clone_box() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }
};

// A text analyzer: one boxed tokenizer object. Copying copies the object deeply.
class AnalyzerPipeline {
 public:
  explicit AnalyzerPipeline(std::unique_ptr<TokenizerObject> object)
      : object_(std::move(object)) {}
  AnalyzerPipeline(const AnalyzerPipeline& other) : object_(other.object_->clone_box()) {}
  AnalyzerPipeline& operator=(const AnalyzerPipeline& other) {
    if (this != &other) object_ = other.object_->clone_box();
    return *this;
  }
  AnalyzerPipeline(AnalyzerPipeline&&) noexcept = default;
  AnalyzerPipeline& operator=(AnalyzerPipeline&&) noexcept = default;

  std::unique_ptr<TokenStream> token_stream(std::string_view text) {
    return object_->token_stream(text);
  }

 private:
  std::unique_ptr<TokenizerObject> object_;
};

}  // namespace lumidex::tokenizer
