// MurmurHash2, 32-bit variant, as the arena hash map hashes its keys. Pure; thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumidex::stacker {

inline constexpr std::uint32_t kArenaHashSeed = 0xc13f64af;

std::uint32_t murmurhash2(const std::uint8_t* data, std::size_t len, std::uint32_t seed = kArenaHashSeed);

}  // namespace lumidex::stacker
