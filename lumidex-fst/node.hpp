// Decoding of transducer nodes in place from the shared bytes: the node at an address, the
// transition for an input byte, and a transition's input, output and target.
// Nothing here allocates or copies. Every offset read is checked against the node area, so
// damaged bytes give a `Corrupted` error instead of a read outside the data.
// Pure functions over immutable bytes; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>

#include <tl/expected.hpp>

#include "lumidex-fst/fst_error.hpp"

namespace lumidex::fst {

enum class NodeShape : std::uint8_t { OneTransNext, OneTrans, AnyTrans, EmptyFinal };

struct FstTransition {
  std::uint8_t input = 0;
  std::uint64_t output = 0;
  std::uint64_t target = 0;
};

// One node decoded at an address. `data` points at the first byte of the transducer.
struct FstNode {
  const std::uint8_t* data = nullptr;
  std::uint64_t version = 2;
  std::uint64_t address = 0;
  std::uint64_t start = 0;
  std::uint32_t num_trans = 0;
  std::uint64_t final_output = 0;
  NodeShape shape = NodeShape::EmptyFinal;
  std::uint8_t state = 0;
  std::uint8_t sizes = 0;  // tsize << 4 | osize
  bool is_final = true;

  std::uint8_t tsize() const { return sizes >> 4; }
  std::uint8_t osize() const { return sizes & 0x0F; }
  bool has_index() const { return shape == NodeShape::AnyTrans && version >= 2 && num_trans > 32; }
};

// The bytes a node may occupy: [16, limit). `limit` is the start of the footer.
struct FstView {
  const std::uint8_t* data = nullptr;
  std::uint64_t limit = 0;
  std::uint64_t version = 2;
};

tl::expected<FstNode, FstError> fst_node_at(const FstView& fst, std::uint64_t address);

// Index of the node's transition for `byte`, or none.
std::optional<std::uint32_t> fst_node_find_input(const FstNode& node, std::uint8_t byte);

// Transition i (< num_trans). A target below the node area is caught when it is decoded.
tl::expected<FstTransition, FstError> fst_node_transition(const FstNode& node, std::uint32_t i);

// Input byte of transition i (< num_trans).
std::uint8_t fst_node_transition_input(const FstNode& node, std::uint32_t i);

}  // namespace lumidex::fst
