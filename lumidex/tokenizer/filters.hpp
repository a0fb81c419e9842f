// Token filters, as streams that wrap an inner stream: the long-token filter (drops tokens
// of `limit` bytes or more, leaving gaps in the positions), the lower-caser (full Unicode
// lower-case mapping per character) and the Snowball stemmer. Each wrapper is owned by
// the thread that owns its analyzer.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "lumidex/tokenizer/token_stream.hpp"

struct sb_stemmer;

namespace lumidex::tokenizer {

// Base of the filters: the current token is the inner stream's.
template <typename Inner>
class FilterStream : public TokenStream {
 public:
  const Token& token() const override { return inner_.token(); }
  Token& token_mut() override { return inner_.token_mut(); }

 protected:
  explicit FilterStream(Inner inner) : inner_(std::move(inner)) {}
  Inner inner_;
};

template <typename Inner>
class LongTokenFilterStream final : public FilterStream<Inner> {
 public:
  LongTokenFilterStream(Inner inner, std::size_t limit)
      : FilterStream<Inner>(std::move(inner)), limit_(limit) {}
  bool advance() override {
    while (this->inner_.advance()) {
      if (this->inner_.token().text.size() < limit_) return true;
    }
    return false;
  }

 private:
  std::size_t limit_;
};

// Lower-cases the current token: ASCII text in place, other text through `buffer`, which
// is swapped with the token text so that no token allocates once buffers have grown.
void lowercase_token_text(std::string& text, std::string& buffer);

template <typename Inner>
class LowerCaserStream final : public FilterStream<Inner> {
 public:
  LowerCaserStream(Inner inner, std::string& buffer)
      : FilterStream<Inner>(std::move(inner)), buffer_(buffer) {}
  bool advance() override {
    if (!this->inner_.advance()) return false;
    lowercase_token_text(this->inner_.token_mut().text, buffer_);
    return true;
  }

 private:
  std::string& buffer_;
};

// A Snowball stemmer of one language. Not thread-safe: every analyzer copy owns its own
// (copying makes a new stemmer of the same language).
class Stemmer {
 public:
  // Languages by their Snowball names ("english").
  explicit Stemmer(std::string language);
  Stemmer(const Stemmer& other) : Stemmer(other.language_) {}
  Stemmer& operator=(const Stemmer& other);
  Stemmer(Stemmer&&) noexcept = default;
  Stemmer& operator=(Stemmer&&) noexcept = default;
  ~Stemmer() = default;

  const std::string& language() const { return language_; }
  // Replaces the text by its stem; `buffer` receives the stem first and is then swapped
  // with the text.
  void stem(std::string& text, std::string& buffer);

 private:
  struct Deleter {
    void operator()(sb_stemmer* s) const;
  };
  std::string language_;
  std::unique_ptr<sb_stemmer, Deleter> stemmer_;
};

template <typename Inner>
class StemmerStream final : public FilterStream<Inner> {
 public:
  StemmerStream(Inner inner, Stemmer& stemmer, std::string& buffer)
      : FilterStream<Inner>(std::move(inner)), stemmer_(stemmer), buffer_(buffer) {}
  bool advance() override {
    if (!this->inner_.advance()) return false;
    stemmer_.stem(this->inner_.token_mut().text, buffer_);
    return true;
  }

 private:
  Stemmer& stemmer_;
  std::string& buffer_;
};

}  // namespace lumidex::tokenizer
