/*
 * Hashes 4-byte words with multiply and xor-shift mixing, then folds in 1 to 3 tail bytes, then
 * applies a final avalanche.
 */
#include "lumidex-stacker/murmurhash2.hpp"

#include <cstring>

namespace lumidex::stacker {

std::uint32_t murmurhash2(const std::uint8_t* data, std::size_t len, std::uint32_t seed) {
  constexpr std::uint32_t m = 0x5bd1e995;
  constexpr int r = 24;
  // The length is mixed in first, so a zero-length key still gets the seed's finalized value.
  std::uint32_t h = seed ^ static_cast<std::uint32_t>(len);
  while (len >= 4) {
    std::uint32_t k;
    std::memcpy(&k, data, 4);  // little-endian host
    k *= m;
    k ^= k >> r;
    k *= m;
    h *= m;
    h ^= k;
    data += 4;
    len -= 4;
  }
  switch (len) {
    // The cases fall through, xoring bytes 2, 1 and 0 before a single multiply.
    case 3: h ^= static_cast<std::uint32_t>(data[2]) << 16; [[fallthrough]];
    case 2: h ^= static_cast<std::uint32_t>(data[1]) << 8; [[fallthrough]];
    case 1:
      h ^= data[0];
      h *= m;
      break;
    default: break;
  }
  h ^= h >> 13;
  h *= m;
  h ^= h >> 15;
  return h;
}

}  // namespace lumidex::stacker
