// `BitUnpacker`: reads values of a bit-packed stream (see bitpacker.hpp) by index, decodes
// runs of values 32 at a time, and finds the indexes whose value lies in a range.
// Immutable; any number of threads may read through one unpacker at once.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include <tl/expected.hpp>

#include "lumidex-common/bytes.hpp"
#include "lumidex-common/io_error.hpp"

namespace lumidex::bitpacker {

class BitUnpacker {
 public:
  // Whether the width is readable: 0 to 56, or 64.
  static bool is_valid_num_bits(std::uint32_t num_bits) { return num_bits <= 56 || num_bits == 64; }
  // For widths read from a file: an invalid width is refused as invalid data.
  static common::IoResult<BitUnpacker> try_new(std::uint32_t num_bits);
  // Precondition: is_valid_num_bits(num_bits) (always true for compute_num_bits results);
  // a violation is a broken invariant and aborts.
  explicit BitUnpacker(std::uint32_t num_bits);

  std::uint32_t num_bits() const { return num_bits_; }
  std::uint64_t mask() const { return mask_; }

  // The value at `index`. The index must lie inside the stream.
  std::uint64_t get(std::uint32_t index, common::Bytes data) const {
    const std::uint32_t bit = index * num_bits_;
    const std::uint32_t addr = bit >> 3;
    const std::uint32_t shift = bit & 7;
    if (static_cast<std::size_t>(addr) + 8 <= data.size()) {
      std::uint64_t word;
      std::memcpy(&word, data.data() + addr, 8);
      return (word >> shift) & mask_;
    }
    if (num_bits_ == 0) return 0;
    return get_slow(addr, shift, data);
  }

  // Sets `output` to the indexes in [first, last) whose value lies in [start, end], ascending.
  // A row range that needs more bytes than `data` holds is refused before anything is
  // decoded ("Requested index is out of bounds.").
  common::IoResult<void> get_ids_for_value_range(std::uint64_t start, std::uint64_t end, std::uint32_t first,
                                                 std::uint32_t last, common::Bytes data,
                                                 std::vector<std::uint32_t>& output) const;

  // Decodes values [first, first + output.size()) into `output` (widths up to 32). The caller
  // keeps the range inside the stream.
  void get_batch_u32s(std::uint32_t first, common::Bytes data, std::uint32_t* output, std::size_t n) const;

 private:
  std::uint64_t get_slow(std::uint32_t addr, std::uint32_t shift, common::Bytes data) const;

  std::uint32_t num_bits_;
  std::uint64_t mask_;
};

// Replaces `output` by offset + j for every position j whose value lies in [start, end].
void filter_vec_in_place(std::uint32_t start, std::uint32_t end, std::uint32_t offset,
                         std::vector<std::uint32_t>& output);
// The scalar and AVX2 forms of the same filter (the AVX2 one falls back to scalar on
// machines without AVX2); exposed so that both can be compared.
void filter_vec_scalar(std::uint32_t start, std::uint32_t end, std::uint32_t offset,
                       std::vector<std::uint32_t>& output);
void filter_vec_avx2(std::uint32_t start, std::uint32_t end, std::uint32_t offset,
                     std::vector<std::uint32_t>& output);
bool has_avx2();

}  // namespace lumidex::bitpacker
