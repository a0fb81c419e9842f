/*
 * Writes values into BitPacker's little-endian bit stream. Each value is ORed into a 64-bit buffer
 * above the bits already pending. Each time 64 bits fill up, the buffer goes out as 8 bytes, and
 * the bits of the value that did not fit start the next buffer. flush writes the remaining bits as
 * whole bytes. The ByteVec overloads wrap the vector in a VecWriter and discard the result.
 */
#include "lumidex-bitpacker/bitpacker.hpp"

#include <cstring>

namespace lumidex::bitpacker {
namespace {

void to_le(std::uint64_t v, std::uint8_t out[8]) { std::memcpy(out, &v, 8); }

}  // namespace

common::IoResult<void> BitPacker::write(std::uint64_t value, std::uint32_t num_bits, common::Writer& sink) {
  // n is the pending count including this value; 64 or more means the buffer is full.
  const std::uint32_t n = mini_buffer_written_ + num_bits;
  // A shift by 64 is undefined: a packer with no pending bits takes the value as is.
  mini_buffer_ |= mini_buffer_written_ == 64 ? 0 : value << mini_buffer_written_;
  if (n >= 64) {
    std::uint8_t bytes[8];
    to_le(mini_buffer_, bytes);
    if (auto r = sink.write_all(common::Bytes(bytes, 8)); !r) return r;
    if (n > 64) {
      // The high bits of the value that did not fit: with 60 bits pending and a 10-bit value, 4
      // bits go out now and value >> 4 leaves 6 bits pending.
      mini_buffer_ = value >> (64 - mini_buffer_written_);
      mini_buffer_written_ = n - 64;
    } else {
      mini_buffer_ = 0;
      mini_buffer_written_ = 0;
    }
  } else {
    mini_buffer_written_ = n;
  }
  return {};
}

void BitPacker::write(std::uint64_t value, std::uint32_t num_bits, common::ByteVec& sink) {
  common::VecWriter w(&sink);
  (void)write(value, num_bits, static_cast<common::Writer&>(w));
}

common::IoResult<void> BitPacker::flush(common::Writer& sink) {
  if (mini_buffer_written_ == 0) return {};
  std::uint8_t bytes[8];
  to_le(mini_buffer_, bytes);
  // Whole bytes only: 13 pending bits give 2 bytes.
  const std::size_t n = (mini_buffer_written_ + 7) / 8;
  if (auto r = sink.write_all(common::Bytes(bytes, n)); !r) return r;
  mini_buffer_ = 0;
  mini_buffer_written_ = 0;
  return {};
}

void BitPacker::flush(common::ByteVec& sink) {
  common::VecWriter w(&sink);
  (void)flush(static_cast<common::Writer&>(w));
}

}  // namespace lumidex::bitpacker
