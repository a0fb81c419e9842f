// 32-value block decoders for bit widths 0 to 32: a block of 32 values of width w occupies
// exactly 4*w bytes of the sequential little-endian stream. A scalar decoder per width and
// an AVX2 decoder chosen at run time give identical results. Pure functions; thread-safe.
#pragma once

#include <cstdint>

namespace lumidex::bitpacker {

// Decodes 32 values of `num_bits` (0..32) bits from `in` (4 * num_bits bytes) into `out`.
void unpack32(std::uint32_t num_bits, const std::uint8_t* in, std::uint32_t* out);
void unpack32_scalar(std::uint32_t num_bits, const std::uint8_t* in, std::uint32_t* out);
// Requires AVX2 (has_avx2()).
void unpack32_avx2(std::uint32_t num_bits, const std::uint8_t* in, std::uint32_t* out);

}  // namespace lumidex::bitpacker
