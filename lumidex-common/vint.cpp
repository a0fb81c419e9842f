/*
 * Implements the VInt and fixed-width codecs. Readers take a Bytes view by reference and, on
 * success, move it past the bytes they consumed. On failure some readers empty the view and some
 * leave it as it was, and callers can observe which. Counts read from input are checked or capped
 * against the remaining bytes before anything is allocated, so a damaged length cannot force a
 * large reservation. Writers either append to a ByteVec or go through Writer::write_all.
 */
#include "lumidex-common/vint.hpp"

#include <algorithm>

#include "platform/text/utf8.hpp"

namespace lumidex::common {

void vint_serialize_u64(std::uint64_t value, ByteVec& out) {
  // Ten bytes hold any 64-bit value (ceil(64/7) = 10), so this buffer is always large enough.
  std::uint8_t buf[kMaxVIntU64Bytes];
  const std::size_t n = vint_serialize_into(value, buf);
  out.insert(out.end(), buf, buf + n);
}

void vint_serialize_u128(u128 value, ByteVec& out) {
  // Same layout as the 64-bit form; 128 bits need at most ceil(128/7) = 19 bytes.
  std::uint8_t buf[19];
  std::size_t n = 0;
  while (value >= 128) {
    buf[n++] = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
  }
  buf[n++] = static_cast<std::uint8_t>(value | 0x80);
  out.insert(out.end(), buf, buf + n);
}

ByteVec vint_bytes(std::uint64_t value) {
  ByteVec out;
  vint_serialize_u64(value, out);
  return out;
}

// Each byte adds its low 7 bits at shift 7·i. The first byte with 0x80 set ends the value, and the
// view moves past it. For 2C 82: 0x2C + (2 << 7) = 300. At most ten bytes are examined.
IoResult<std::uint64_t> vint_read_u64(Bytes& input) {
  std::uint64_t value = 0;
  unsigned shift = 0;
  const std::size_t limit = std::min(input.size(), kMaxVIntU64Bytes);
  for (std::size_t i = 0; i < limit; ++i) {
    const std::uint8_t b = input[i];
    value |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if (b & 0x80) {
      input = input.subspan(i + 1);
      return value;
    }
    shift += 7;
  }
  if (limit == kMaxVIntU64Bytes) {
    // Ten bytes without a terminator cannot be a 64-bit value: refuse instead of reading on.
    return io_fail(IoErrorKind::InvalidData, kInvalidVInt64);
  }
  // Running out before a terminator consumes the whole input, while the ten-byte failure above
  // leaves it unchanged.
  input = Bytes{};
  return io_fail(IoErrorKind::InvalidData, kVIntEndOfBuffer);
}

IoResult<std::uint32_t> vint_read_u32(Bytes& input) {
  const std::size_t limit = std::min<std::size_t>(input.size(), 5);
  // The terminator is searched for within five bytes before anything is decoded, so a failure does
  // not move the input.
  for (std::size_t i = 0; i < limit; ++i) {
    if (input[i] & 0x80) {
      std::uint32_t value = 0;
      for (std::size_t k = 0; k <= i; ++k) {
        if (k < 4) {
          value |= static_cast<std::uint32_t>(input[k] & 0x7F) << (7 * k);
        } else {
          // The fifth byte goes in whole at shift 28. Only its low four bits fit in 32 bits, which
          // also drops its terminator bit.
          value |= static_cast<std::uint32_t>(input[k]) << 28;
        }
      }
      input = input.subspan(i + 1);
      return value;
    }
  }
  return io_fail(IoErrorKind::InvalidData, kInvalidVInt32);
}

IoResult<void> write_vint(Writer& writer, std::uint64_t value) {
  std::uint8_t buf[kMaxVIntU64Bytes];
  const std::size_t n = vint_serialize_into(value, buf);
  // One write_all per value, so a partial write of the VInt bytes is retried inside the writer.
  return writer.write_all(Bytes(buf, n));
}

void write_vint_prefixed_bytes(Bytes data, ByteVec& out) {
  std::uint8_t buf[kMaxVIntU64Bytes];
  const std::size_t n = vint_serialize_into(data.size(), buf);
  // One reservation covers both the prefix and the data; the prefix counts bytes, not characters.
  out.reserve(out.size() + n + data.size());
  out.insert(out.end(), buf, buf + n);
  out.insert(out.end(), data.begin(), data.end());
}

bool is_valid_utf8(Bytes s) { return platform::text::is_valid_utf8(as_string_view(s)); }

IoResult<std::string> read_vint_prefixed_string(Bytes& input) {
  auto len = vint_read_u64(input);
  if (!len) return tl::unexpected(len.error());
  // A length larger than the input takes what remains; never reserve more than that.
  const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(*len, input.size()));
  Bytes text = input.first(take);
  input = input.subspan(take);
  // The text is consumed before it is validated, so invalid UTF-8 still advances the input past
  // it.
  if (!is_valid_utf8(text)) return io_fail(IoErrorKind::InvalidData, "stream did not contain valid UTF-8");
  return std::string(as_string_view(text));
}

IoResult<ByteVec> read_vint_prefixed_vec(Bytes& input) {
  auto count = vint_read_u64(input);
  if (!count) return tl::unexpected(count.error());
  // The count is checked against what remains before the vector is built, so a huge count
  // allocates nothing; this failure also empties the input.
  if (*count > input.size()) {
    input = Bytes{};
    return io_fail(IoErrorKind::UnexpectedEof, kFailedToFillWholeBuffer);
  }
  const auto n = static_cast<std::size_t>(*count);
  ByteVec out(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(n));
  input = input.subspan(n);
  return out;
}

IoResult<void> write_vint_list(std::span<const std::uint64_t> values, Writer& writer) {
  // Writes the count first, then each value. A failure stops at once, and anything already written
  // stays with the writer.
  if (auto r = write_vint(writer, values.size()); !r) return r;
  for (std::uint64_t v : values) {
    if (auto r = write_vint(writer, v); !r) return r;
  }
  return {};
}

IoResult<std::vector<std::uint64_t>> read_vint_list(Bytes& input) {
  auto count = vint_read_u64(input);
  if (!count) return tl::unexpected(count.error());
  std::vector<std::uint64_t> out;
  // Every element takes at least one byte: the remaining input bounds the reservation.
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*count, input.size())));
  for (std::uint64_t i = 0; i < *count; ++i) {
    // Running out of input before count elements are read fails with the end-of-buffer message.
    if (input.empty()) return io_fail(IoErrorKind::InvalidData, kVIntEndOfBuffer);
    auto v = vint_read_u64(input);
    if (!v) return tl::unexpected(v.error());
    out.push_back(*v);
  }
  return out;
}

namespace {

// A fixed-width little-endian integer off the front of the input.
template <class T, T (*Load)(const std::uint8_t*)>
IoResult<T> read_le(Bytes& input) {
  // Too few bytes empty the input, as read_vint_prefixed_vec does.
  if (input.size() < sizeof(T)) {
    input = Bytes{};
    return io_fail(IoErrorKind::UnexpectedEof, kFailedToFillWholeBuffer);
  }
  const T v = Load(input.data());
  input = input.subspan(sizeof(T));
  return v;
}

}  // namespace

IoResult<std::uint64_t> read_u64_le(Bytes& input) { return read_le<std::uint64_t, load_u64_le>(input); }

IoResult<std::uint32_t> read_u32_le(Bytes& input) { return read_le<std::uint32_t, load_u32_le>(input); }

IoResult<std::uint8_t> read_u8(Bytes& input) {
  if (input.empty()) return io_fail(IoErrorKind::UnexpectedEof, kFailedToFillWholeBuffer);
  const std::uint8_t v = input[0];
  input = input.subspan(1);
  return v;
}

}  // namespace lumidex::common
