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

__attribute__((target("avx2"))) void unpack32_avx2(std::uint32_t num_bits, const std::uint8_t* in,
                                                   std::uint32_t* out) {
  if (num_bits == 0) {
    std::memset(out, 0, 32 * sizeof(std::uint32_t));
    return;
  }
  const auto* words = reinterpret_cast<const int*>(in);
  const __m256i width = _mm256_set1_epi32(static_cast<int>(num_bits));
  const __m256i mask = _mm256_set1_epi32(num_bits == 32 ? -1 : static_cast<int>((1u << num_bits) - 1));
  const __m256i last_word = _mm256_set1_epi32(static_cast<int>(num_bits - 1));
  const __m256i thirty_one = _mm256_set1_epi32(31);
  const __m256i thirty_two = _mm256_set1_epi32(32);
  const __m256i one = _mm256_set1_epi32(1);
  __m256i index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i eight = _mm256_set1_epi32(8);
  for (int g = 0; g < 4; ++g) {
    const __m256i bit = _mm256_mullo_epi32(index, width);
    const __m256i wi = _mm256_srli_epi32(bit, 5);
    const __m256i off = _mm256_and_si256(bit, thirty_one);
    // The next word is only needed when a value crosses a word boundary; clamping its index
    // keeps the gather inside the block, and the mask drops whatever it contributes.
    const __m256i wi_next = _mm256_min_epu32(_mm256_add_epi32(wi, one), last_word);
    const __m256i lo = _mm256_i32gather_epi32(words, wi, 4);
    const __m256i hi = _mm256_i32gather_epi32(words, wi_next, 4);
    const __m256i v = _mm256_or_si256(_mm256_srlv_epi32(lo, off),
                                      _mm256_sllv_epi32(hi, _mm256_sub_epi32(thirty_two, off)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * g), _mm256_and_si256(v, mask));
    index = _mm256_add_epi32(index, eight);
  }
}

void unpack32(std::uint32_t num_bits, const std::uint8_t* in, std::uint32_t* out) {
  if (has_avx2()) {
    unpack32_avx2(num_bits, in, out);
  } else {
    unpack32_scalar(num_bits, in, out);
  }
}

}  // namespace lumidex::bitpacker
