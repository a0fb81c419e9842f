// `BlockList`: a byte list in a `MemoryArena` that grows in blocks of 8, 16, ... 16,384 and
// then 32,768 bytes, each followed by 4 bytes holding the next block's Addr. The 12-byte
// state (head, tail, remaining, block number) lives inside its owner's arena value.
// Used by one thread at a time.
#pragma once

#include <cstdint>

#include "lumidex-common/bytes.hpp"
#include "lumidex-stacker/memory_arena.hpp"

namespace lumidex::stacker {

struct BlockList {
  Addr head = kNullAddr;
  Addr tail = kNullAddr;
  std::uint16_t remaining = 0;
  std::uint16_t block_num = 2;

  static constexpr std::size_t block_size(std::uint32_t n) { return std::size_t{1} << (n < 15 ? n : 15); }

  void append(MemoryArena& arena, common::Bytes data);
  // Appends every byte ever appended, in order.
  void read_to_end(const MemoryArena& arena, common::ByteVec& out) const;
  bool is_empty() const { return head == kNullAddr; }
};

static_assert(sizeof(BlockList) == 12, "a BlockList is a 12-byte record inside arena values");

}  // namespace lumidex::stacker
