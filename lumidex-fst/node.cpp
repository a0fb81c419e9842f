/*
 * Decodes a node from its address, its last byte (the state byte), reading the other fields at
 * lower addresses, then finds and reads its transitions. The state's top two bits pick the shape:
 * 3 is one transition to the node written just before, 2 is one transition with packed output and
 * delta, 0 and 1 are any number of transitions. Address 0 is the empty final node; offsets
 * reaching into the header or past the node area give Corrupted.
 */
#include "lumidex-fst/node.hpp"

#include <string>

#include "lumidex-fst/common_inputs.hpp"

namespace lumidex::fst {
namespace {

constexpr std::uint64_t kHeaderLen = 16;

tl::unexpected<FstError> bad_node(std::uint64_t address, const char* what) {
  return tl::unexpected(
      FstError::corrupted(std::string(what) + " (node at address " + std::to_string(address) + ")"));
}

// Position of the sizes byte: below the state, and also below the explicit input byte or the count
// byte when the state's low six bits are 0.
std::uint64_t pack_byte_pos(const FstNode& n) {
  switch (n.shape) {
    case NodeShape::OneTrans:
      return n.address - 1 - ((n.state & 0x3F) == 0 ? 1 : 0);
    case NodeShape::AnyTrans:
      return n.address - 1 - ((n.state & 0x3F) == 0 ? 1 : 0);
    default:
      return n.address;
  }
}

}  // namespace

tl::expected<FstNode, FstError> fst_node_at(const FstView& fst, std::uint64_t a) {
  FstNode n;
  n.data = fst.data;
  n.version = fst.version;
  if (a == 0) return n;  // the empty final node
  // The node area lies between the 16-byte header and fst.limit.
  if (a < kHeaderLen || a >= fst.limit) return bad_node(a, "address outside the node area");
  n.address = a;
  n.state = fst.data[a];
  // Only the shape with any number of transitions can be final; one-transition shapes are written
  // only for non-final nodes.
  n.is_final = false;
  const std::uint8_t low = n.state & 0x3F;
  switch (n.state >> 6) {
    case 3: {
      n.shape = NodeShape::OneTransNext;
      n.num_trans = 1;
      // With low bits 0 the node starts at its explicit input byte; its target is the byte below
      // start.
      n.start = low == 0 ? a - 1 : a;
      if (n.start < kHeaderLen) return bad_node(a, "node starts inside the header");
      return n;
    }
    case 2: {
      n.shape = NodeShape::OneTrans;
      n.num_trans = 1;
      std::int64_t p = static_cast<std::int64_t>(a) - 1 - (low == 0 ? 1 : 0);
      if (p < static_cast<std::int64_t>(kHeaderLen)) return bad_node(a, "node starts inside the header");
      n.sizes = fst.data[p];
      if (n.tsize() > 8 || n.osize() > 8) return bad_node(a, "pack size above 8");
      // Layout upwards: output, delta, sizes, optional input, state; e.g. state at 103, sizes at
      // 102 and one-byte output and delta give start 100.
      std::int64_t start = p - n.tsize() - n.osize();
      if (start < static_cast<std::int64_t>(kHeaderLen)) return bad_node(a, "node starts inside the header");
      n.start = static_cast<std::uint64_t>(start);
      return n;
    }
    default: {
      n.shape = NodeShape::AnyTrans;
      n.is_final = (n.state & 0x40) != 0;
      std::int64_t p = static_cast<std::int64_t>(a) - 1;
      if (low != 0) {
        n.num_trans = low;
      } else {
        if (p < static_cast<std::int64_t>(kHeaderLen)) return bad_node(a, "node starts inside the header");
        std::uint8_t count = fst.data[p];
        // A count byte of 1 means 256, since a single transition always fits in the state byte.
        n.num_trans = count == 1 ? 256 : count;
        p -= 1;
      }
      if (p < static_cast<std::int64_t>(kHeaderLen)) return bad_node(a, "node starts inside the header");
      n.sizes = fst.data[p];
      if (n.tsize() > 8 || n.osize() > 8) return bad_node(a, "pack size above 8");
      std::int64_t k = n.has_index() ? 256 : 0;
      // Sizes position minus the optional index, one input, delta and output per transition, and
      // the final output.
      std::int64_t start = p - k -
                           static_cast<std::int64_t>(n.num_trans) * (1 + n.tsize() + n.osize()) -
                           (n.is_final ? n.osize() : 0);
      if (start < static_cast<std::int64_t>(kHeaderLen)) return bad_node(a, "node starts inside the header");
      n.start = static_cast<std::uint64_t>(start);
      if (n.is_final && n.osize() != 0) n.final_output = unpack_at(fst.data + n.start, n.osize());
      return n;
    }
  }
}

std::uint8_t fst_node_transition_input(const FstNode& n, std::uint32_t i) {
  switch (n.shape) {
    case NodeShape::OneTransNext:
    case NodeShape::OneTrans: {
      std::uint8_t low = n.state & 0x3F;
      return low == 0 ? n.data[n.address - 1] : common_input(low);
    }
    case NodeShape::AnyTrans: {
      std::uint64_t q = pack_byte_pos(n) - (n.has_index() ? 256 : 0);
      // Inputs are stored reversed, so transition i sits i bytes below the top of the input block.
      return n.data[q - 1 - i];
    }
    case NodeShape::EmptyFinal:
      break;
  }
  return 0;
}

std::optional<std::uint32_t> fst_node_find_input(const FstNode& n, std::uint8_t b) {
  switch (n.shape) {
    case NodeShape::OneTransNext:
    case NodeShape::OneTrans:
      if (fst_node_transition_input(n, 0) == b) return 0u;
      return std::nullopt;
    case NodeShape::AnyTrans: {
      std::uint64_t p = pack_byte_pos(n);
      if (n.has_index()) {
        // The index fills the 256 bytes below the sizes byte; an entry not below num_trans, such
        // as the 255 fill, means no transition.
        std::uint8_t e = n.data[p - 256 + b];
        if (e < n.num_trans) return e;
        return std::nullopt;
      }
      const std::uint8_t* inputs_top = n.data + p - 1;  // t[0]
      for (std::uint32_t i = 0; i < n.num_trans; ++i) {
        if (*(inputs_top - i) == b) return i;
      }
      return std::nullopt;
    }
    case NodeShape::EmptyFinal:
      break;
  }
  return std::nullopt;
}

tl::expected<FstTransition, FstError> fst_node_transition(const FstNode& n, std::uint32_t i) {
  FstTransition t;
  switch (n.shape) {
    case NodeShape::OneTransNext:
      t.input = fst_node_transition_input(n, 0);
      t.target = n.start - 1;
      return t;
    case NodeShape::OneTrans: {
      t.input = fst_node_transition_input(n, 0);
      t.output = unpack_at(n.data + n.start, n.osize());
      std::uint64_t delta = unpack_at(n.data + n.start + n.osize(), n.tsize());
      // A delta above start would point below the first byte; delta 0 means the empty final node.
      if (delta > n.start) return bad_node(n.address, "transition target below the data");
      t.target = delta == 0 ? 0 : n.start - delta;
      return t;
    }
    case NodeShape::AnyTrans: {
      std::uint64_t q = pack_byte_pos(n) - (n.has_index() ? 256 : 0);
      const std::uint64_t N = n.num_trans;
      t.input = n.data[q - 1 - i];
      // Deltas sit right below the N inputs and outputs right below the deltas, each block
      // reversed, so transition i's field is i + 1 widths below its block's top.
      std::uint64_t delta = unpack_at(n.data + q - N - n.tsize() * (i + 1), n.tsize());
      if (n.osize() != 0) {
        t.output = unpack_at(n.data + q - N - N * n.tsize() - n.osize() * (i + 1), n.osize());
      }
      if (delta > n.start) return bad_node(n.address, "transition target below the data");
      t.target = delta == 0 ? 0 : n.start - delta;
      return t;
    }
    case NodeShape::EmptyFinal:
      break;
  }
  return bad_node(n.address, "transition of a node without transitions");
}

}  // namespace lumidex::fst
