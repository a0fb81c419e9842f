// The engine's byte codecs: `VInt` (7-bit groups, least significant first, high bit set on
// the last byte), VInt-prefixed byte strings, texts and lists, and little-endian u64 reads.
// Readers take the input view by reference and advance it. Pure functions; thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lumidex-common/bytes.hpp"
#include "lumidex-common/io_error.hpp"
#include "lumidex-common/writer.hpp"

namespace lumidex::common {

using u128 = unsigned __int128;

inline constexpr std::size_t kMaxVIntU64Bytes = 10;
inline constexpr const char* kVIntEndOfBuffer = "Reach end of buffer while reading VInt";
inline constexpr const char* kInvalidVInt32 = "Corrupted data. Invalid VInt 32";
inline constexpr const char* kInvalidVInt64 = "Corrupted data. Invalid VInt 64";

// Writes the value's VInt bytes at the start of `buf`; returns the count (1 to 10).
inline std::size_t vint_serialize_into(std::uint64_t value, std::uint8_t* buf) {
  std::size_t n = 0;
  while (value >= 128) {
    buf[n++] = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
  }
  buf[n++] = static_cast<std::uint8_t>(value | 0x80);
  return n;
}
inline std::size_t vint_serialize_into(std::uint64_t value, std::array<std::uint8_t, 10>& buf) {
  return vint_serialize_into(value, buf.data());
}

void vint_serialize_u64(std::uint64_t value, ByteVec& out);
void vint_serialize_u128(u128 value, ByteVec& out);
// The VInt bytes of a value, as a fresh vector.
ByteVec vint_bytes(std::uint64_t value);

// Reads one VInt. Input that ends inside the value fails with "Reach end of buffer while
// reading VInt" and leaves the input empty; a value without terminator within 10 bytes fails
// with "Corrupted data. Invalid VInt 64".
IoResult<std::uint64_t> vint_read_u64(Bytes& input);
// Reads one VInt of at most 5 bytes; fails with "Corrupted data. Invalid VInt 32".
IoResult<std::uint32_t> vint_read_u32(Bytes& input);

// Writes a VInt through `writer` with one `write_all`.
IoResult<void> write_vint(Writer& writer, std::uint64_t value);

void write_vint_prefixed_bytes(Bytes data, ByteVec& out);
inline void write_vint_prefixed_bytes(std::string_view text, ByteVec& out) {
  write_vint_prefixed_bytes(as_bytes(text), out);
}
IoResult<std::string> read_vint_prefixed_string(Bytes& input);
IoResult<ByteVec> read_vint_prefixed_vec(Bytes& input);

IoResult<void> write_vint_list(std::span<const std::uint64_t> values, Writer& writer);
IoResult<std::vector<std::uint64_t>> read_vint_list(Bytes& input);

// Reads 8 bytes little-endian; fewer fail with "failed to fill whole buffer" and leave the
// input empty.
IoResult<std::uint64_t> read_u64_le(Bytes& input);
IoResult<std::uint32_t> read_u32_le(Bytes& input);
IoResult<std::uint8_t> read_u8(Bytes& input);

// Whether the bytes are valid UTF-8.
bool is_valid_utf8(Bytes data);

}  // namespace lumidex::common
