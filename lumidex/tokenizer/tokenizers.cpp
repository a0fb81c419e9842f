/*
 * Implements the streams and tokenizers declared in tokenizers.hpp. Each tokenizer's
 * token_stream() resets the token it owns and hands a stream a reference to that token, so each
 * advance() overwrites the same Token. A second stream from the same object therefore reuses and
 * resets that token.
 */
#include "lumidex/tokenizer/tokenizers.hpp"

#include <cstring>

#include "platform/text/properties.hpp"
#include "platform/text/utf8.hpp"

namespace lumidex::tokenizer {

namespace {

// Decodes the character at pos and tells whether it is alphanumeric; `len` gets its width.
inline bool alphanumeric_at(std::string_view text, std::size_t pos, std::size_t& len) {
  // ASCII bytes take a one-byte fast path. Multi-byte sequences are decoded, and an invalid one
  // counts as non-alphanumeric with its decoded width.
  const auto b = static_cast<unsigned char>(text[pos]);
  if (b < 0x80) {
    len = 1;
    return platform::text::is_ascii_alphanumeric(b);
  }
  const auto d = platform::text::detail::decode_multibyte(text, pos);
  len = d.length;
  return d.valid && platform::text::is_alphanumeric(d.scalar);
}

inline bool is_separator_byte(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

}  // namespace

// Example "Hello, World!": the first call takes 0..5 and consumes the comma, the second skips the
// space and takes 7..12 and consumes "!", and the third finds offset 13 at the end and returns
// false.
bool SimpleTokenStream::advance() {
  token_.text.clear();
  token_.position += 1;  // wraps from the pre-start value to 0
  const std::size_t n = text_.size();
  std::size_t len = 0;
  while (offset_ < n && !alphanumeric_at(text_, offset_, len)) offset_ += len;
  // On false the position has already been incremented and the text cleared.
  if (offset_ >= n) return false;
  const std::size_t from = offset_;
  offset_ += len;
  // Stays n when the run reaches the end of the text without a separator.
  std::size_t to = n;
  while (offset_ < n) {
    if (!alphanumeric_at(text_, offset_, len)) {
      to = offset_;
      offset_ += len;  // the separator is consumed here
      break;
    }
    offset_ += len;
  }
  token_.offset_from = from;
  token_.offset_to = to;
  token_.text.assign(text_.data() + from, to - from);
  return true;
}

// Example "  Ab  cD\n": the first call skips to 2 and takes "Ab" at 2..4, consuming one space. The
// next takes "cD" at 6..8 and consumes the newline, and the third returns false at offset 9.
bool WhitespaceTokenStream::advance() {
  token_.text.clear();
  token_.position += 1;
  const std::size_t n = text_.size();
  // The separators are ASCII, so token boundaries fall on byte boundaries.
  while (offset_ < n && is_separator_byte(text_[offset_])) ++offset_;
  if (offset_ >= n) return false;
  const std::size_t from = offset_;
  while (offset_ < n && !is_separator_byte(text_[offset_])) ++offset_;
  const std::size_t to = offset_;
  if (offset_ < n) ++offset_;
  token_.offset_from = from;
  token_.offset_to = to;
  token_.text.assign(text_.data() + from, to - from);
  return true;
}

bool FacetTokenStream::advance() {
  switch (state_) {
    // The root token is the reset, empty text. An empty path has no segments, so only the root is
    // emitted.
    case State::RootNotEmitted:
      if (path_.empty()) {
        state_ = State::Terminated;
      } else {
        state_ = State::UpToPosition;
        emitted_up_to_ = 0;
      }
      return true;
    case State::UpToPosition: {
      // p is 0 or the index of the last separator used. Searching from p+1 skips that separator.
      const std::size_t p = emitted_up_to_;
      const std::size_t q = path_.find('\0', p + 1);
      if (q != std::string_view::npos) {
        // Appends to the previous prefix, so "a\0b\0c" yields "a", then "a\0b", then "a\0b\0c".
        // The separator before a segment is included.
        token_.text.append(path_.data() + p, q - p);
        emitted_up_to_ = q;
      } else {
        token_.text.append(path_.data() + p, path_.size() - p);
        state_ = State::Terminated;
      }
      return true;
    }
    case State::Terminated: return false;
  }
  return false;
}

std::unique_ptr<TokenStream> SimpleTokenizer::token_stream(std::string_view text) {
  token_.reset();
  return std::make_unique<SimpleTokenStream>(text, token_);
}

std::unique_ptr<TokenStream> WhitespaceTokenizer::token_stream(std::string_view text) {
  token_.reset();
  return std::make_unique<WhitespaceTokenStream>(text, token_);
}

std::unique_ptr<TokenStream> RawTokenizer::token_stream(std::string_view text) {
  token_.reset();
  // The whole token is filled in here. RawTokenStream only makes it visible once.
  token_.offset_from = 0;
  token_.offset_to = text.size();
  token_.position = 0;
  token_.position_length = 1;
  token_.text.assign(text.data(), text.size());
  return std::make_unique<RawTokenStream>(token_);
}

std::unique_ptr<TokenStream> FacetTokenizer::token_stream(std::string_view encoded_path) {
  token_.reset();
  // Position 0, not the pre-start value, because FacetTokenStream never increments it.
  token_.position = 0;
  return std::make_unique<FacetTokenStream>(encoded_path, token_);
}

}  // namespace lumidex::tokenizer
