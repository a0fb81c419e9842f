// 32-value block decoders for bit widths 0 to 32: a block of 32 values of width w occupies
// exactly 4*w bytes of the sequential little-endian stream. A scalar decoder per width and
// an AVX2 decoder chosen at run time give identical results. Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumidex::bitpacker {

// Bytes the AVX2 decoder may read past the 4 * num_bits bytes of its block.
inline constexpr std::size_t kUnpack32Avx2Slack = 16;

// Decodes 32 values of `num_bits` (0..32) bits from `in` (4 * num_bits bytes) into `out`;
// `readable` is how many bytes from `in` on may be read. The AVX2 decoder serves when the
// machine has it and the slack is there, the scalar one otherwise.
void unpack32(std::uint32_t num_bits, const std::uint8_t* in, std::uint32_t* out, std::size_t readable);
// Reads exactly 4 * num_bits bytes.
void unpack32_scalar(std::uint32_t num_bits, const std::uint8_t* in, std::uint32_t* out);
// Requires AVX2 (has_avx2()) and kUnpack32Avx2Slack readable bytes after the block.
void unpack32_avx2(std::uint32_t num_bits, const std::uint8_t* in, std::uint32_t* out);

}  // namespace lumidex::bitpacker
