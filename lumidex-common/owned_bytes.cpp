/*
 * Implements the views of OwnedBytes. Each result shares owner_ with its source, so slicing only
 * moves the pointer and length. Every empty result is reset to the default object, which points at
 * the one-byte static region and has no owner. Range errors come back as InvalidData IoErrors. The
 * default asynchronous read of FileHandle is also defined here.
 */
#include "lumidex-common/owned_bytes.hpp"

#include <fmt/format.h>

namespace lumidex::common {

// One byte so that the empty view's data pointer is valid and non-null; its length stays 0, so the
// byte is never part of a view.
const std::uint8_t OwnedBytes::kEmpty[1] = {0};

// Runs the read synchronously on the caller's thread, so the returned future is already ready.
std::future<IoResult<OwnedBytes>> FileHandle::read_bytes_async(std::uint64_t from, std::uint64_t to) const {
  std::promise<IoResult<OwnedBytes>> p;
  p.set_value(read_bytes(from, to));
  return p.get_future();
}

OwnedBytes OwnedBytes::from_vec(ByteVec data) {
  if (data.empty()) return {};
  // The shared vector becomes the owner, so its buffer outlives every view and copy made from the
  // result.
  auto holder = std::make_shared<const ByteVec>(std::move(data));
  return from_owner(holder, holder->data(), holder->size());
}

OwnedBytes OwnedBytes::from_owner(std::shared_ptr<const void> owner, const std::uint8_t* data, std::size_t len) {
  OwnedBytes b;
  // A zero length drops the owner, so an empty view never keeps memory alive.
  if (len == 0) return b;
  b.owner_ = std::move(owner);
  b.data_ = data;
  b.len_ = len;
  return b;
}

IoResult<OwnedBytes> OwnedBytes::slice(std::size_t from, std::size_t to) const {
  if (from > to || to > len_) {
    return io_fail(IoErrorKind::InvalidData,
                   fmt::format("range {}..{} out of range for bytes of length {}", from, to, len_));
  }
  OwnedBytes b;
  // from 3 and to 3 give an empty default view that holds no owner.
  if (from == to) return b;
  b.owner_ = owner_;
  b.data_ = data_ + from;
  b.len_ = to - from;
  return b;
}

IoResult<std::pair<OwnedBytes, OwnedBytes>> OwnedBytes::split(std::size_t n) const {
  if (n > len_) return io_fail(IoErrorKind::InvalidData, "mid > len");
  // Once n <= len_, both slices are in range, so dereferencing them cannot meet an error.
  return std::make_pair(*slice(0, n), *slice(n, len_));
}

IoResult<std::pair<OwnedBytes, OwnedBytes>> OwnedBytes::split_from_end(std::size_t n) const {
  if (n > len_) return io_fail(IoErrorKind::InvalidData, "mid > len");
  return split(len_ - n);
}

IoResult<void> OwnedBytes::advance(std::size_t n) {
  if (n > len_) return io_fail(IoErrorKind::InvalidData, "mid > len");
  *this = *slice(n, len_);
  return {};
}

std::string OwnedBytes::debug() const {
  std::string out = "OwnedBytes([";
  // At most the first ten bytes are listed, while the full length is always printed.
  const std::size_t shown = std::min<std::size_t>(len_, 10);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i) out += ", ";
    out += std::to_string(data_[i]);
  }
  out += fmt::format("], len={})", len_);
  return out;
}

IoResult<OwnedBytes> OwnedBytes::read_bytes(std::uint64_t from, std::uint64_t to) const {
  // Checked on the 64-bit values before narrowing to size_t, so an offset too large for size_t
  // cannot wrap into range.
  if (from > to || to > len_) {
    return io_fail(IoErrorKind::InvalidData,
                   fmt::format("range {}..{} out of range for bytes of length {}", from, to, len_));
  }
  return slice(static_cast<std::size_t>(from), static_cast<std::size_t>(to));
}

std::future<IoResult<OwnedBytes>> OwnedBytes::read_bytes_async(std::uint64_t from, std::uint64_t to) const {
  std::promise<IoResult<OwnedBytes>> p;
  p.set_value(read_bytes(from, to));
  return p.get_future();
}

}  // namespace lumidex::common
