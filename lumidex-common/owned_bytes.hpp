// `OwnedBytes`: an immutable view of bytes that shares ownership of the memory holding them
// (a memory map, a byte vector or a static empty region). Copies share the owner. Immutable;
// safe to share and send between threads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "lumidex-common/bytes.hpp"
#include "lumidex-common/file_handle.hpp"

namespace lumidex::common {

class OwnedBytes final : public FileHandle {
 public:
  // Empty bytes over the static empty region.
  OwnedBytes() = default;
  static OwnedBytes empty() { return {}; }
  static OwnedBytes from_vec(ByteVec data);
  static OwnedBytes from_string(std::string_view text) { return from_vec(ByteVec(text.begin(), text.end())); }
  // A view of [data, data + len) kept alive by `owner`.
  static OwnedBytes from_owner(std::shared_ptr<const void> owner, const std::uint8_t* data, std::size_t len);

  std::size_t size() const { return len_; }
  std::uint64_t len() const override { return len_; }
  const std::uint8_t* data() const { return data_; }
  Bytes as_bytes() const { return {data_, len_}; }
  std::string_view as_string_view() const { return {reinterpret_cast<const char*>(data_), len_}; }
  std::uint8_t operator[](std::size_t i) const { return data_[i]; }

  // A view of [from, to) sharing the owner; a range outside the view is refused.
  IoResult<OwnedBytes> slice(std::size_t from, std::size_t to) const;
  // First n bytes and the rest; n larger than the length is refused with "mid > len".
  IoResult<std::pair<OwnedBytes, OwnedBytes>> split(std::size_t n) const;
  // All but the last n bytes, and the last n bytes; n larger than the length is refused.
  IoResult<std::pair<OwnedBytes, OwnedBytes>> split_from_end(std::size_t n) const;
  // Drops the first n bytes; n larger than the length is refused with "mid > len".
  IoResult<void> advance(std::size_t n);
  // Takes one byte from the front; none when empty.
  std::optional<std::uint8_t> pop_front() {
    if (len_ == 0) return std::nullopt;
    const std::uint8_t b = data_[0];
    ++data_;
    if (--len_ == 0) *this = OwnedBytes();
    return b;
  }

  // OwnedBytes([1, 2, 3], len=3), listing at most the first 10 bytes.
  std::string debug() const override;
  IoResult<OwnedBytes> read_bytes(std::uint64_t from, std::uint64_t to) const override;
  std::future<IoResult<OwnedBytes>> read_bytes_async(std::uint64_t from, std::uint64_t to) const override;

  // Whether both views share the same first byte and length (the same memory).
  bool same_memory(const OwnedBytes& other) const { return data_ == other.data_ && len_ == other.len_; }
  const std::shared_ptr<const void>& owner() const { return owner_; }

 private:
  static const std::uint8_t kEmpty[1];
  std::shared_ptr<const void> owner_;
  const std::uint8_t* data_ = kEmpty;
  std::size_t len_ = 0;
};

}  // namespace lumidex::common
