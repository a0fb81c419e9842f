// `MemoryArena`: zero-filled 1 MiB pages from which space is only appended, addressed by
// 32-bit `Addr` (page number in the high 12 bits, offset in the low 20). At most 4096 pages;
// an allocation never straddles two pages. Everything is freed at once with the arena.
// Used by one thread at a time; no locking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "lumidex-common/bytes.hpp"

namespace lumidex::stacker {

using Addr = std::uint32_t;
inline constexpr Addr kNullAddr = 0xFFFFFFFF;
inline constexpr std::size_t kPageSize = std::size_t{1} << 20;
inline constexpr std::size_t kMaxPages = 4096;

inline constexpr std::uint32_t addr_page(Addr a) { return a >> 20; }
inline constexpr std::uint32_t addr_offset(Addr a) { return a & 0xFFFFF; }

class MemoryArena {
 public:
  // One empty page.
  MemoryArena();
  MemoryArena(MemoryArena&&) noexcept = default;
  MemoryArena& operator=(MemoryArena&&) noexcept = default;

  // n fresh zero bytes (n at most 1 MiB); a new page when the last one cannot hold them.
  Addr allocate(std::size_t n);
  // Appends a page whose first n bytes are already taken; returns its first address.
  Addr add_page(std::size_t n);

  std::uint8_t* ptr(Addr a) { return pages_[addr_page(a)].data.get() + addr_offset(a); }
  const std::uint8_t* ptr(Addr a) const { return pages_[addr_page(a)].data.get() + addr_offset(a); }
  common::Bytes slice(Addr a, std::size_t len) const { return {ptr(a), len}; }
  void write_bytes(Addr a, common::Bytes data) {
    if (!data.empty()) std::memcpy(ptr(a), data.data(), data.size());
  }

  template <typename T>
  T read(Addr a) const {
    static_assert(std::is_trivially_copyable_v<T>);
    T v;
    std::memcpy(&v, ptr(a), sizeof(T));
    return v;
  }
  template <typename T>
  void write(Addr a, const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(ptr(a), &v, sizeof(T));
  }

  std::size_t num_pages() const { return pages_.size(); }
  std::size_t mem_usage() const { return pages_.size() * kPageSize; }

 private:
  struct FreeDeleter {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };
  struct Page {
    std::unique_ptr<std::uint8_t, FreeDeleter> data;
    std::size_t len = 0;
  };
  std::vector<Page> pages_;
};

}  // namespace lumidex::stacker
