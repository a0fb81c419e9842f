/*
 * Validates, decodes and encodes UTF-8 under the maximal-subpart rule. detail::decode_multibyte
 * does the per-character work: it checks the lead with sequence_length, the second byte against
 * second_byte_range, and later bytes for the continuation pattern, and returns how many bytes form
 * one character or one error. validate_utf8 and count_chars skip ASCII runs with
 * ascii_prefix_length and call it only at bytes of 0x80 or more, while the lossy functions walk
 * the text with Utf8Cursor.
 */
#include "platform/text/utf8.hpp"

#include <cstring>

namespace platform::text {
namespace {

constexpr bool is_continuation(unsigned char b) noexcept { return (b & 0xC0) == 0x80; }

// Accepted range of the second byte of a sequence, by its lead byte (Unicode Table 3-7).
// The other continuation bytes are always 80..BF.
struct SecondByteRange {
  unsigned char low;
  unsigned char high;
};

constexpr SecondByteRange second_byte_range(unsigned char lead) noexcept {
  switch (lead) {
    case 0xE0: return {0xA0, 0xBF};  // no overlong three-byte forms
    case 0xED: return {0x80, 0x9F};  // no surrogates
    case 0xF0: return {0x90, 0xBF};  // no overlong four-byte forms
    case 0xF4: return {0x80, 0x8F};  // nothing above U+10FFFF
    default: return {0x80, 0xBF};
  }
}

// Sequence length announced by a lead byte, or 0 for a byte that can never start one.
constexpr std::size_t sequence_length(unsigned char lead) noexcept {
  if (lead < 0x80) return 1;
  if (lead < 0xC2) return 0;  // continuation bytes and the overlong leads C0, C1
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF5) return 4;
  return 0;
}

// Length of the leading run of bytes below 0x80. Whole eight-byte words are tested at once against
// the high-bit mask; the first word with a set bit and any tail under eight bytes are finished
// byte by byte, so the result is exact.
std::size_t ascii_prefix_length(std::string_view text) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (word & 0x8080808080808080ULL) break;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

}  // namespace

namespace detail {

DecodedChar decode_multibyte(std::string_view text, std::size_t pos) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + pos;
  const std::size_t avail = text.size() - pos;
  const unsigned char lead = p[0];
  const std::size_t len = sequence_length(lead);
  if (len == 0) {
    return DecodedChar{kReplacementCharacter, 1, false};
  }
  if (len == 1) {
    // Reached only when called directly on an ASCII byte; decode_char, validate_utf8 and
    // count_chars handle those before calling.
    return DecodedChar{lead, 1, true};
  }
  const SecondByteRange second = second_byte_range(lead);
  // A bad or missing second byte makes the lead alone the maximal subpart, length 1, so decoding
  // resumes at the next byte.
  if (avail < 2 || p[1] < second.low || p[1] > second.high) {
    return DecodedChar{kReplacementCharacter, 1, false};
  }
  // The lead keeps its low 7 - len bits: 0x1F for two bytes, 0x0F for three, 0x07 for four. For E2
  // 82 AC that gives 0x2, then 0x82, then 0x20AC.
  char32_t c = lead & (0x7F >> len);
  c = (c << 6) | (p[1] & 0x3F);
  for (std::size_t i = 2; i < len; ++i) {
    // A later byte that is missing or not a continuation ends the subpart before it, so the error
    // covers the i bytes already accepted.
    if (i >= avail || !is_continuation(p[i])) {
      return DecodedChar{kReplacementCharacter, static_cast<std::uint8_t>(i), false};
    }
    c = (c << 6) | (p[i] & 0x3F);
  }
  // No overlong or range check is needed here because second_byte_range already excluded those
  // forms.
  return DecodedChar{c, static_cast<std::uint8_t>(len), true};
}

}  // namespace detail

bool is_ascii(std::string_view text) noexcept {
  return ascii_prefix_length(text) == text.size();
}

tl::expected<void, Utf8Error> validate_utf8(std::string_view text) noexcept {
  std::size_t pos = 0;
  while (pos < text.size()) {
    pos += ascii_prefix_length(text.substr(pos));
    while (pos < text.size() && static_cast<unsigned char>(text[pos]) >= 0x80) {
      const DecodedChar d = detail::decode_multibyte(text, pos);
      if (!d.valid) {
        Utf8Error error{pos, d.length};
        // A subpart that runs into the end of the text could still be completed.
        const std::size_t wanted = sequence_length(static_cast<unsigned char>(text[pos]));
        // For example F0 9F 98 at the end stops at i = 3 with length 3 while the lead wants 4, so
        // error_len is cleared; C0 80 gets wanted 0 and keeps error_len 1.
        if (pos + d.length == text.size() && wanted > d.length) {
          error.error_len.reset();
        }
        return tl::unexpected(error);
      }
      pos += d.length;
    }
  }
  return {};
}

bool is_valid_utf8(std::string_view text) noexcept { return validate_utf8(text).has_value(); }

tl::expected<std::u32string, Utf8Error> decode_utf8(std::string_view text) {
  if (auto valid = validate_utf8(text); !valid) {
    return tl::unexpected(valid.error());
  }
  // Once validation succeeds the lossy decoder emits no replacement characters, so it yields the
  // exact scalars.
  return decode_utf8_lossy(text);
}

std::u32string decode_utf8_lossy(std::string_view bytes) {
  std::u32string out;
  // Each character takes at least one byte, so the byte count is an upper bound and one allocation
  // suffices.
  out.reserve(bytes.size());
  for (Utf8Cursor cursor(bytes); !cursor.at_end();) {
    out.push_back(cursor.next().scalar);
  }
  return out;
}

std::string to_utf8_lossy(std::string_view bytes) {
  auto first_error = validate_utf8(bytes);
  if (first_error) {
    return std::string(bytes);
  }
  const std::size_t start = first_error.error().valid_up_to;
  std::string out;
  out.reserve(bytes.size() + 8);
  // The prefix before the first error is known valid and copied in one piece; decoding starts at
  // the error.
  out.append(bytes.substr(0, start));
  for (Utf8Cursor cursor(bytes, start); !cursor.at_end();) {
    const std::size_t from = cursor.offset();
    const DecodedChar d = cursor.next();
    if (d.valid) {
      out.append(bytes.substr(from, d.length));
    } else {
      append_utf8(out, kReplacementCharacter);
    }
  }
  return out;
}

std::size_t append_utf8(std::string& out, char32_t c) {
  if (!is_scalar_value(c)) c = kReplacementCharacter;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
    return 1;
  }
  char buf[4];
  std::size_t n;
  if (c < 0x800) {
    buf[0] = static_cast<char>(0xC0 | (c >> 6));
    buf[1] = static_cast<char>(0x80 | (c & 0x3F));
    n = 2;
  } else if (c < 0x10000) {
    buf[0] = static_cast<char>(0xE0 | (c >> 12));
    buf[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    buf[2] = static_cast<char>(0x80 | (c & 0x3F));
    n = 3;
  } else {
    buf[0] = static_cast<char>(0xF0 | (c >> 18));
    buf[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    buf[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    buf[3] = static_cast<char>(0x80 | (c & 0x3F));
    n = 4;
  }
  out.append(buf, n);
  return n;
}

std::string encode_utf8(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) append_utf8(out, c);
  return out;
}

std::size_t count_chars(std::string_view text) noexcept {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t ascii = ascii_prefix_length(text.substr(pos));
    count += ascii;
    pos += ascii;
    while (pos < text.size() && static_cast<unsigned char>(text[pos]) >= 0x80) {
      // An invalid subpart advances by its length and counts as one character, matching the one
      // U+FFFD the lossy decoder emits for it.
      pos += detail::decode_multibyte(text, pos).length;
      ++count;
    }
  }
  return count;
}

}  // namespace platform::text
