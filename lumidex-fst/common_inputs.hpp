// The 63 frequent input bytes that a one-transition node can keep inside its state byte,
// and the packed little-endian integers of node fields. Constant tables; safe from any thread.
#pragma once

#include <array>
#include <cstdint>

namespace lumidex::fst {

// Common-input index (1 to 63) of a byte, or 0 when it has none.
std::uint8_t common_index(std::uint8_t byte);
// The byte of a common-input index 1..63.
std::uint8_t common_input(std::uint8_t index);

// The fewest bytes (1 to 8) that hold v; 1 for 0.
inline std::uint8_t pack_size(std::uint64_t v) {
  std::uint8_t n = 1;
  while (n < 8 && (v >> (8 * n)) != 0) ++n;
  return n;
}

// Appends v in n little-endian bytes (high bytes dropped).
template <typename Out>
inline void pack_into(Out& out, std::uint64_t v, std::uint8_t n) {
  for (std::uint8_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Reads n (0 to 8) little-endian bytes at p; 0 for n = 0.
inline std::uint64_t unpack_at(const std::uint8_t* p, std::uint8_t n) {
  std::uint64_t v = 0;
  for (std::uint8_t i = 0; i < n; ++i) v |= std::uint64_t{p[i]} << (8 * i);
  return v;
}

}  // namespace lumidex::fst
