// The builder's cache of recently written nodes: 10,000 buckets of two cells, hashed with
// 64-bit FNV-1a, most recently used cell first. Equal nodes found here are written once.
// Owned by one builder; not thread-safe.
#pragma once

#include <cstdint>
#include <vector>

namespace lumidex::fst {

struct BuilderTransition {
  std::uint8_t input = 0;
  std::uint64_t output = 0;
  std::uint64_t target = 0;
  bool operator==(const BuilderTransition&) const = default;
};

struct BuilderNode {
  bool is_final = false;
  std::uint64_t final_output = 0;
  std::vector<BuilderTransition> trans;
};

class FstNodeCache {
 public:
  static constexpr std::size_t kBuckets = 10000;
  static constexpr std::uint64_t kEmpty = 1;

  FstNodeCache();

  struct Lookup {
    bool hit;
    std::uint64_t address;  // on a hit
    std::size_t cell;       // on a miss: where to record the address once written
  };
  // A hit gives the cached address; a miss takes over the bucket's least recently used cell.
  Lookup find(const BuilderNode& node);
  void set_address(std::size_t cell, std::uint64_t address) { cells_[cell].address = address; }

  static std::uint64_t hash(const BuilderNode& node);

 private:
  struct Cell {
    std::uint64_t address = kEmpty;
    BuilderNode node;
  };
  std::vector<Cell> cells_;
};

}  // namespace lumidex::fst
