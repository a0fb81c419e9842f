// Unsigned LEB128 numbers of sorted string tables: 7 bits per byte, least significant group
// first, the high bit set on every byte but the last. (The engine's `VInt` is a different
// code and never appears in tables.) Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>

#include "lumidex-common/bytes.hpp"

namespace lumidex::sstable {

using common::Bytes;
using common::ByteVec;

// Writes v into out (room for 10) and returns the number of bytes.
inline std::size_t leb128_encode(std::uint64_t v, std::uint8_t* out) {
  std::size_t n = 0;
  while (v >= 0x80) {
    out[n++] = static_cast<std::uint8_t>(v | 0x80);
    v >>= 7;
  }
  out[n++] = static_cast<std::uint8_t>(v);
  return n;
}

inline void leb128_append(ByteVec& out, std::uint64_t v) {
  std::uint8_t buf[10];
  const std::size_t n = leb128_encode(v, buf);
  out.insert(out.end(), buf, buf + n);
}

// Reads one number at data[pos..end) and advances pos. None when the bytes end before the
// last byte of the number, or when it runs past ten bytes: a damaged block.
inline std::optional<std::uint64_t> leb128_read(const std::uint8_t* data, std::size_t& pos, std::size_t end) {
  std::uint64_t v = 0;
  for (unsigned shift = 0; shift < 70; shift += 7) {
    if (pos >= end) return std::nullopt;
    const std::uint8_t b = data[pos++];
    v |= static_cast<std::uint64_t>(b & 0x7F) << (shift < 64 ? shift : 63);
    if ((b & 0x80) == 0) return v;
  }
  return std::nullopt;
}

}  // namespace lumidex::sstable
