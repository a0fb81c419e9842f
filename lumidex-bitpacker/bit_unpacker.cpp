/*
 * Implements BitUnpacker's out-of-line reads and the range filter. get_slow serves the reads that
 * the inline get cannot do with one 8-byte load near the end of the data. get_batch_u32s decodes a
 * run of values in three stages: single reads up to a boundary where the index is a multiple of 8,
 * so the bit offset is byte aligned; whole 32-value blocks through unpack32; then single reads for
 * the tail. get_ids_for_value_range decodes into the output vector and then compacts it in place
 * into the matching indexes. It uses the AVX2 filter when the CPU has it, detected once and cached
 * in an atomic, and the scalar filter otherwise.
 */
#include "lumidex-bitpacker/bit_unpacker.hpp"

#include <immintrin.h>

#include <array>
#include <atomic>
#include <cstdlib>

#include <fmt/format.h>

#include "lumidex-bitpacker/unpack32.hpp"

namespace lumidex::bitpacker {

// Width 64 takes an all-ones mask because shifting by 64 is undefined.
BitUnpacker::BitUnpacker(std::uint32_t num_bits) : num_bits_(num_bits) {
  if (!is_valid_num_bits(num_bits)) std::abort();
  mask_ = num_bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << num_bits) - 1;
}

// Returns an error for an invalid width where the constructor would abort.
common::IoResult<BitUnpacker> BitUnpacker::try_new(std::uint32_t num_bits) {
  if (!is_valid_num_bits(num_bits)) {
    return common::io_fail(common::IoErrorKind::InvalidData,
                           fmt::format("Invalid bit width {} in bit-packed data", num_bits));
  }
  return BitUnpacker(num_bits);
}

// Copies at most the bytes left from addr into a zeroed 8-byte buffer. With 3 bytes left, n is 3
// and the upper 5 bytes read as zero.
std::uint64_t BitUnpacker::get_slow(std::uint32_t addr, std::uint32_t shift, common::Bytes data) const {
  std::uint8_t buf[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  // The caller keeps the index inside the stream; an address past the end reads as zeros
  // rather than touching memory outside the data.
  if (addr < data.size()) {
    const std::size_t n = std::min<std::size_t>(8, data.size() - addr);
    std::memcpy(buf, data.data() + addr, n);
  }
  std::uint64_t word;
  std::memcpy(&word, buf, 8);
  // One 8-byte word always holds the value: for widths up to 56 the shift is at most 7, so 56 + 7
  // = 63 bits; width 64 always has shift 0, because index*64 is a multiple of 8.
  return (word >> shift) & mask_;
}

void BitUnpacker::get_batch_u32s(std::uint32_t first, common::Bytes data, std::uint32_t* output,
                                 std::size_t n) const {
  // Width 0 stores no bytes, so every value is zero and data may be empty.
  if (num_bits_ == 0) {
    std::fill(output, output + n, 0u);
    return;
  }
  // Values up to the next index that is a multiple of 8 are read singly. When first is already a
  // multiple of 8, ramp is 8 rather than 0.
  const std::size_t ramp = 8 - (first % 8);
  // Shorter runs have no whole block after the ramp and are read one by one.
  if (n < ramp + 32) {
    for (std::size_t i = 0; i < n; ++i) output[i] = static_cast<std::uint32_t>(get(first + static_cast<std::uint32_t>(i), data));
    return;
  }
  for (std::size_t i = 0; i < ramp; ++i) output[i] = static_cast<std::uint32_t>(get(first + static_cast<std::uint32_t>(i), data));
  const std::size_t blocks = (n - ramp) / 32;
  // first + ramp is a multiple of 8, so its bit offset is whole bytes: first 5 gives ramp 3, and
  // at 13 bits the blocks start at byte 8*13/8 = 13.
  const std::uint64_t start_byte = (static_cast<std::uint64_t>(first) + ramp) * num_bits_ / 8;
  const std::uint8_t* in = data.data() + start_byte;
  std::uint32_t* out = output + ramp;
  for (std::size_t b = 0; b < blocks; ++b) {
    // Passes the bytes from in to the end of data as unpack32's bound.
    unpack32(num_bits_, in, out, static_cast<std::size_t>(data.data() + data.size() - in));
    in += 4 * num_bits_;
    out += 32;
  }
  // The values after the last whole block.
  for (std::size_t i = ramp + blocks * 32; i < n; ++i) {
    output[i] = static_cast<std::uint32_t>(get(first + static_cast<std::uint32_t>(i), data));
  }
}

common::IoResult<void> BitUnpacker::get_ids_for_value_range(std::uint64_t start, std::uint64_t end,
                                                            std::uint32_t first, std::uint32_t last,
                                                            common::Bytes data,
                                                            std::vector<std::uint32_t>& output) const {
  // Values wider than 32 bits do not fit the u32 batch decoder, so each value is read and tested
  // directly.
  if (num_bits_ > 32) {
    output.clear();
    for (std::uint32_t i = first; i < last; ++i) {
      const std::uint64_t v = get(i, data);
      if (start <= v && v <= end) output.push_back(i);
    }
    return {};
  }
  // No value of width 32 or less can exceed 0xFFFFFFFF, so a range starting above it matches
  // nothing.
  if (start > 0xFFFFFFFFull) {
    output.clear();
    return {};
  }
  if (end > 0xFFFFFFFFull) end = 0xFFFFFFFFull;
  // An empty or reversed row range gives n = 0.
  const std::uint32_t n = last > first ? last - first : 0;
  // Computed in 64 bits so that a huge row range cannot wrap around and pass the check.
  const std::uint64_t needed = ((static_cast<std::uint64_t>(first) + n) * num_bits_ + 7) / 8;
  // At 6 bits, 5 values take 30 bits, stored in 4 bytes; rows [0, 6) need (36 + 7) / 8 = 5 bytes
  // and are refused.
  if (needed > data.size()) {
    return common::io_fail(common::IoErrorKind::InvalidInput, "Requested index is out of bounds.");
  }
  output.resize(n);
  // Passing first as the offset turns the positions kept by the filter into row indexes.
  get_batch_u32s(first, data, output.data(), n);
  filter_vec_in_place(static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end), first, output);
  return {};
}

// Writes the index at slot i for every position, but advances i only on a match, so a non-match is
// overwritten by the next write. Since i <= j, it only overwrites values already read: values {5,
// 50, 7} with range [1, 10] and offset 0 become {0, 2}.
void filter_vec_scalar(std::uint32_t start, std::uint32_t end, std::uint32_t offset,
                       std::vector<std::uint32_t>& output) {
  std::size_t i = 0;
  for (std::size_t j = 0; j < output.size(); ++j) {
    const std::uint32_t v = output[j];
    output[i] = offset + static_cast<std::uint32_t>(j);
    if (start <= v && v <= end) ++i;
  }
  output.resize(i);
}

namespace {

// For each 8-bit match mask, the lanes of the set bits packed to the front.
struct PermutationTable {
  // Eight lane numbers per mask, 32-byte aligned so a row can be loaded with an aligned AVX2 load.
  alignas(32) std::uint32_t lanes[256][8];
  // Lists the set bit positions of each mask in ascending order and zero-fills the rest: mask
  // 0b00100101 gives {0, 2, 5, 0, 0, 0, 0, 0}.
  constexpr PermutationTable() : lanes{} {
    for (int m = 0; m < 256; ++m) {
      int k = 0;
      for (int b = 0; b < 8; ++b) {
        if (m & (1 << b)) lanes[m][k++] = static_cast<std::uint32_t>(b);
      }
      for (; k < 8; ++k) lanes[m][k] = 0;
    }
  }
};

constexpr PermutationTable kPermutations{};

// Filters whole groups of 8 and returns how many indexes it kept. It sets *processed to the number
// of values consumed, a multiple of 8; the caller finishes the remainder.
__attribute__((target("avx2"))) std::size_t filter_avx2_body(std::uint32_t start, std::uint32_t end,
                                                             std::uint32_t offset, std::uint32_t* data,
                                                             std::size_t n, std::size_t* processed) {
  // AVX2 has only signed 32-bit comparison; flipping the sign bit of both sides makes it order
  // values as unsigned. 5 becomes 0x80000005 (negative) and 0x80000005 becomes 5, so their order
  // is preserved.
  const __m256i flip = _mm256_set1_epi32(static_cast<int>(0x80000000u));
  const __m256i lo = _mm256_set1_epi32(static_cast<int>(start ^ 0x80000000u));
  const __m256i hi = _mm256_set1_epi32(static_cast<int>(end ^ 0x80000000u));
  __m256i idx = _mm256_add_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                 _mm256_set1_epi32(static_cast<int>(offset)));
  const __m256i eight = _mm256_set1_epi32(8);
  std::size_t out = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i v = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i)), flip);
    // A lane is outside when it is above end or below start; inverting the 8-bit movemask gives
    // the kept lanes.
    const __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi32(v, hi), _mm256_cmpgt_epi32(lo, v));
    const int keep = ~_mm256_movemask_ps(_mm256_castsi256_ps(outside)) & 0xFF;
    // The permutation moves the indexes of the kept lanes to the front; all 8 lanes are stored,
    // and the lanes past the kept count are overwritten by the next group or cut off by the final
    // resize.
    const __m256i perm = _mm256_load_si256(reinterpret_cast<const __m256i*>(kPermutations.lanes[keep]));
    // out <= i, so the store only overwrites values that were already read.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(data + out), _mm256_permutevar8x32_epi32(idx, perm));
    out += static_cast<std::size_t>(__builtin_popcount(static_cast<unsigned>(keep)));
    // Advances the eight candidate indexes to the next group.
    idx = _mm256_add_epi32(idx, eight);
  }
  *processed = i;
  return out;
}

std::atomic<std::uint8_t> g_avx2_state{0};  // 0 = not yet detected, 1 = yes, 2 = no

}  // namespace

bool has_avx2() {
  // Concurrent first calls may each run the detection, but they store the same result.
  std::uint8_t s = g_avx2_state.load(std::memory_order_relaxed);
  if (s == 0) {
    __builtin_cpu_init();
    s = __builtin_cpu_supports("avx2") ? 1 : 2;
    g_avx2_state.store(s, std::memory_order_relaxed);
  }
  return s == 1;
}

void filter_vec_avx2(std::uint32_t start, std::uint32_t end, std::uint32_t offset,
                     std::vector<std::uint32_t>& output) {
  // Without AVX2, the scalar filter does the whole job.
  if (!has_avx2()) {
    filter_vec_scalar(start, end, offset, output);
    return;
  }
  std::size_t processed = 0;
  std::size_t out = filter_avx2_body(start, end, offset, output.data(), output.size(), &processed);
  // Finishes the fewer than 8 remaining values with the scalar compaction, continuing from out.
  for (std::size_t j = processed; j < output.size(); ++j) {
    const std::uint32_t v = output[j];
    output[out] = offset + static_cast<std::uint32_t>(j);
    if (start <= v && v <= end) ++out;
  }
  output.resize(out);
}

void filter_vec_in_place(std::uint32_t start, std::uint32_t end, std::uint32_t offset,
                         std::vector<std::uint32_t>& output) {
  if (has_avx2()) {
    filter_vec_avx2(start, end, offset, output);
  } else {
    filter_vec_scalar(start, end, offset, output);
  }
}

}  // namespace lumidex::bitpacker
