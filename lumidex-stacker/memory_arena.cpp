/*
 * Provides the page-level parts of `MemoryArena`. `add_page` aborts at the page limit or on
 * oversize requests. `allocate` bumps the last page's length, or opens a new page whose first n
 * bytes are the allocation.
 */
#include "lumidex-stacker/memory_arena.hpp"

#include <cstdio>

namespace lumidex::stacker {
namespace {

[[noreturn]] void invariant_violated(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

// Page 0 starts empty, so the first allocation gets Addr 0.
MemoryArena::MemoryArena() { add_page(0); }

Addr MemoryArena::add_page(std::size_t n) {
  if (pages_.size() >= kMaxPages) invariant_violated("assertion failed: page_id < 4096");
  if (n > kPageSize) invariant_violated("assertion failed: len <= PAGE_SIZE");
  // calloc hands out zeroed memory (fresh pages come straight from the system, unwritten).
  auto* data = static_cast<std::uint8_t*>(std::calloc(kPageSize, 1));
  if (!data) invariant_violated("memory allocation of an arena page failed");
  const auto page = static_cast<Addr>(pages_.size());
  pages_.push_back(Page{std::unique_ptr<std::uint8_t, FreeDeleter>(data), n});
  // Offset 0 of the new page, which serves as the address of the allocation that opened it.
  return page << 20;
}

Addr MemoryArena::allocate(std::size_t n) {
  Page& last = pages_.back();
  if (last.len + n <= kPageSize) {
    const Addr a = (static_cast<Addr>(pages_.size() - 1) << 20) | static_cast<Addr>(last.len);
    last.len += n;
    return a;
  }
  // Any space left in the old page stays unused from now on.
  return add_page(n);
}

}  // namespace lumidex::stacker
