// UTF-8 validation, decoding and encoding.
//
// Decoding follows the Unicode rule of maximal subparts (the same one browsers use): when a
// sequence breaks off, the longest prefix that could still have begun a well-formed sequence
// is one error, and decoding resumes at the byte after it. "\xF0\x9F\x98" at the end of the
// text is therefore a single error, while "\xC0\x80" is two (0xC0 can never start a
// sequence). Lossy conversion puts one U+FFFD in place of each such error.
//
// Thread-safety: free functions over caller-owned data; Utf8Cursor is a plain value that one
// thread uses at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace platform::text {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';
inline constexpr char32_t kMaxScalar = 0x10FFFF;

// True for the Unicode scalar values: code points other than the surrogates D800..DFFF.
constexpr bool is_scalar_value(char32_t c) noexcept {
  return c <= kMaxScalar && (c < 0xD800 || c > 0xDFFF);
}

// Where and how a text stops being UTF-8.
struct Utf8Error {
  // Length of the longest valid prefix: the offset of the first byte of the first error.
  std::size_t valid_up_to = 0;
  // Length of the invalid subpart (1 to 3 bytes), or none when the text ends in the middle
  // of a sequence that more bytes could have completed.
  std::optional<std::size_t> error_len;

  friend bool operator==(const Utf8Error&, const Utf8Error&) = default;
};

// One step of decoding.
struct DecodedChar {
  // The scalar value, or U+FFFD when `valid` is false.
  char32_t scalar = 0;
  // Bytes consumed: the sequence length, or the length of the maximal invalid subpart.
  std::uint8_t length = 0;
  bool valid = false;
};

namespace detail {
DecodedChar decode_multibyte(std::string_view text, std::size_t pos) noexcept;
}

// Decodes the character starting at byte `pos`; `pos` must be below text.size().
inline DecodedChar decode_char(std::string_view text, std::size_t pos) noexcept {
  const auto b = static_cast<unsigned char>(text[pos]);
  if (b < 0x80) {
    return DecodedChar{b, 1, true};
  }
  return detail::decode_multibyte(text, pos);
}

// Walks a text character by character; invalid subparts come out as U+FFFD, not valid.
class Utf8Cursor {
 public:
  explicit Utf8Cursor(std::string_view text, std::size_t offset = 0) noexcept
      : text_(text), offset_(offset) {}

  bool at_end() const noexcept { return offset_ >= text_.size(); }
  // Byte offset of the next character.
  std::size_t offset() const noexcept { return offset_; }
  std::string_view text() const noexcept { return text_; }

  // Decodes the next character and moves past it; the cursor must not be at the end.
  DecodedChar next() noexcept {
    const DecodedChar d = decode_char(text_, offset_);
    offset_ += d.length;
    return d;
  }

 private:
  std::string_view text_;
  std::size_t offset_;
};

// True when every byte is below 0x80.
bool is_ascii(std::string_view text) noexcept;

// True when the whole text is well-formed UTF-8.
bool is_valid_utf8(std::string_view text) noexcept;

// Success, or where the first invalid byte is.
tl::expected<void, Utf8Error> validate_utf8(std::string_view text) noexcept;

// The scalar values of a well-formed text, or the first error.
tl::expected<std::u32string, Utf8Error> decode_utf8(std::string_view text);

// The scalar values with one U+FFFD per maximal invalid subpart.
std::u32string decode_utf8_lossy(std::string_view bytes);

// The bytes as UTF-8 text with one U+FFFD per maximal invalid subpart; valid input comes
// back unchanged.
std::string to_utf8_lossy(std::string_view bytes);

// Number of bytes the UTF-8 form of a scalar value takes (1 to 4); 3 (the length of
// U+FFFD) for a value that is not a scalar value.
constexpr std::size_t utf8_width(char32_t c) noexcept {
  if (!is_scalar_value(c)) return 3;
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c < 0x10000) return 3;
  return 4;
}

// Appends the UTF-8 form of `c`; a value that is not a scalar value is written as U+FFFD.
// Returns the number of bytes appended.
std::size_t append_utf8(std::string& out, char32_t c);

// UTF-8 form of a sequence of code points (non-scalars become U+FFFD).
std::string encode_utf8(std::u32string_view chars);

// Number of characters: scalar values, each maximal invalid subpart counting as one.
std::size_t count_chars(std::string_view text) noexcept;

}  // namespace platform::text
