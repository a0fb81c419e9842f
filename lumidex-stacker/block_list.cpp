/*
 * Appends bytes across linked arena blocks and reads them back in order. `append` allocates each
 * new block with 4 extra bytes and writes the new block's Addr into the previous block's last 4
 * bytes. `read_to_end` follows those links and recomputes each block's size from its number.
 */
#include "lumidex-stacker/block_list.hpp"

#include <algorithm>

namespace lumidex::stacker {

void BlockList::append(MemoryArena& arena, common::Bytes data) {
  while (!data.empty()) {
    // `tail` is now at the end of the full block, which is exactly its link slot.
    if (remaining == 0) {
      // `block_num` starts at 2, so the first block is number 3 and holds 8 bytes.
      ++block_num;
      const std::size_t size = block_size(block_num);
      const Addr fresh = arena.allocate(size + 4);
      if (head == kNullAddr) {
        head = fresh;
      } else {
        arena.write<Addr>(tail, fresh);
      }
      tail = fresh;
      // Block sizes stop at 32,768, so they fit in the u16.
      remaining = static_cast<std::uint16_t>(size);
    }
    const std::size_t n = std::min<std::size_t>(remaining, data.size());
    arena.write_bytes(tail, data.first(n));
    tail += static_cast<Addr>(n);
    remaining = static_cast<std::uint16_t>(remaining - n);
    data = data.subspan(n);
  }
}

void BlockList::read_to_end(const MemoryArena& arena, common::ByteVec& out) const {
  if (head == kNullAddr) return;
  Addr at = head;
  // Blocks 3 through block_num - 1 are full, and each is followed by its link. After 9 bytes,
  // block_num is 4: 8 bytes are read from block 3, then 16 - 15 = 1 byte from block 4.
  for (std::uint32_t i = 3; i < block_num; ++i) {
    const std::size_t size = block_size(i);
    const common::Bytes bytes = arena.slice(at, size);
    out.insert(out.end(), bytes.begin(), bytes.end());
    at = arena.read<Addr>(at + static_cast<Addr>(size));
  }
  const common::Bytes last = arena.slice(at, block_size(block_num) - remaining);
  out.insert(out.end(), last.begin(), last.end());
}

}  // namespace lumidex::stacker
