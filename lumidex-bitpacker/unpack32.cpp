#include "lumidex-bitpacker/unpack32.hpp"

#include <immintrin.h>

#include <array>
#include <cstring>
#include <utility>

#include "lumidex-bitpacker/bit_unpacker.hpp"

namespace lumidex::bitpacker {
namespace {

inline std::uint32_t load_word(const std::uint8_t* in, std::uint32_t i) {
  std::uint32_t w;
  std::memcpy(&w, in + 4 * static_cast<std::size_t>(i), 4);
  return w;
}

// The block is W little-endian 32-bit words; value i spans bits [i*W, i*W + W).
template <std::uint32_t W>
void unpack32_width(const std::uint8_t* in, std::uint32_t* out) {
  if constexpr (W == 0) {
    for (int i = 0; i < 32; ++i) out[i] = 0;
  } else {
    constexpr std::uint32_t mask = W == 32 ? 0xFFFFFFFFu : ((1u << W) - 1);
#pragma GCC unroll 32
    for (std::uint32_t i = 0; i < 32; ++i) {
      const std::uint32_t bit = i * W;
      const std::uint32_t wi = bit >> 5;
      const std::uint32_t off = bit & 31;
      std::uint32_t v = load_word(in, wi) >> off;
      if (off + W > 32) v |= load_word(in, wi + 1) << (32 - off);
      out[i] = v & mask;
    }
  }
}

using Unpack32Fn = void (*)(const std::uint8_t*, std::uint32_t*);

template <std::size_t... I>
constexpr std::array<Unpack32Fn, sizeof...(I)> make_table(std::index_sequence<I...>) {
  return {&unpack32_width<static_cast<std::uint32_t>(I)>...};
}

constexpr auto kScalarTable = make_table(std::make_index_sequence<33>{});

}  // namespace

void unpack32_scalar(std::uint32_t num_bits, const std::uint8_t* in, std::uint32_t* out) {
  kScalarTable[num_bits](in, out);
}

namespace {

// For widths up to 25 every value lies in the 4 bytes that start at its first byte, and 8
// values (W bytes) are split into two 128-bit halves: a byte shuffle brings each value's 4
// bytes into its lane, then a per-lane shift and the mask finish it.
struct ShuffleTable {
  alignas(32) std::uint8_t bytes[26][32];
  alignas(32) std::uint32_t shifts[26][8];
  std::uint32_t hi_base[26];
  constexpr ShuffleTable() : bytes{}, shifts{}, hi_base{} {
    for (std::uint32_t w = 1; w <= 25; ++w) {
      hi_base[w] = (4 * w) >> 3;
      for (std::uint32_t j = 0; j < 8; ++j) {
        const std::uint32_t base = j < 4 ? 0 : hi_base[w];
        const std::uint32_t rel = j * w - 8 * base;
        const std::uint32_t byte = rel >> 3;
        shifts[w][j] = rel & 7;
        for (std::uint32_t k = 0; k < 4; ++k) bytes[w][4 * j + k] = static_cast<std::uint8_t>(byte + k);
      }
    }
  }
};

constexpr ShuffleTable kShuffles{};

}  // namespace

__attribute__((target("avx2"))) void unpack32_avx2(std::uint32_t num_bits, const std::uint8_t* in,
                                                   std::uint32_t* out) {
  if (num_bits == 0 || num_bits > 25) {
    // Wider values may span 5 bytes; the scalar decoder is as fast for them.
    kScalarTable[num_bits](in, out);
    return;
  }
  const __m256i shuffle = _mm256_load_si256(reinterpret_cast<const __m256i*>(kShuffles.bytes[num_bits]));
  const __m256i shifts = _mm256_load_si256(reinterpret_cast<const __m256i*>(kShuffles.shifts[num_bits]));
  const __m256i mask = _mm256_set1_epi32(static_cast<int>((1u << num_bits) - 1));
  const std::uint32_t hi_base = kShuffles.hi_base[num_bits];
  for (std::uint32_t g = 0; g < 4; ++g) {
    const std::uint8_t* base = in + g * num_bits;
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + hi_base));
    __m256i v = _mm256_set_m128i(hi, lo);
    v = _mm256_shuffle_epi8(v, shuffle);
    v = _mm256_and_si256(_mm256_srlv_epi32(v, shifts), mask);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * g), v);
  }
}

void unpack32(std::uint32_t num_bits, const std::uint8_t* in, std::uint32_t* out, std::size_t readable) {
  if (readable >= 4 * static_cast<std::size_t>(num_bits) + kUnpack32Avx2Slack && has_avx2()) {
    unpack32_avx2(num_bits, in, out);
  } else {
    unpack32_scalar(num_bits, in, out);
  }
}

}  // namespace lumidex::bitpacker
