// Bit packing: a sequence of unsigned integers of one bit width stored as a dense,
// sequential little-endian bit stream (value i at stream bits [i*w, (i+1)*w), stream bit k
// being bit k%8 of byte k/8). `BitPacker` writes such a stream; it belongs to one writer.
#pragma once

#include <cstdint>

#include "lumidex-common/bytes.hpp"
#include "lumidex-common/io_error.hpp"
#include "lumidex-common/writer.hpp"

namespace lumidex::bitpacker {

// The width for a largest value v: 0 for 0, else the highest set bit's position plus one,
// except that v >= 2^56 gives 64 (widths 57 to 63 never occur).
inline std::uint32_t compute_num_bits(std::uint64_t v) {
  if (v == 0) return 0;
  const std::uint32_t n = 64 - static_cast<std::uint32_t>(__builtin_clzll(v));
  return n > 56 ? 64 : n;
}

class BitPacker {
 public:
  // Appends one value of `num_bits` bits (the value must fit; it is not masked).
  common::IoResult<void> write(std::uint64_t value, std::uint32_t num_bits, common::Writer& sink);
  void write(std::uint64_t value, std::uint32_t num_bits, common::ByteVec& sink);
  // Writes the pending bits as ceil(pending / 8) bytes and resets the packer.
  common::IoResult<void> flush(common::Writer& sink);
  void flush(common::ByteVec& sink);
  // Same as flush.
  common::IoResult<void> close(common::Writer& sink) { return flush(sink); }
  void close(common::ByteVec& sink) { flush(sink); }

 private:
  std::uint64_t mini_buffer_ = 0;
  std::uint32_t mini_buffer_written_ = 0;
};

}  // namespace lumidex::bitpacker
