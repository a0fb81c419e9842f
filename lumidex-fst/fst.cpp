/*
 * Opens transducer bytes by checking the 16-byte header and 16-byte footer, and looks up a key by
 * walking transitions from the root while summing their outputs.
 */
#include "lumidex-fst/fst.hpp"

namespace lumidex::fst {

tl::expected<Fst, FstError> Fst::open(common::OwnedBytes bytes) {
  const std::size_t n = bytes.size();
  // 32 bytes is a header with no nodes plus the footer.
  if (n < 32) return tl::unexpected(FstError::format());
  const std::uint8_t* p = bytes.data();
  const std::uint64_t version = common::load_u64_le(p);
  if (version != 1 && version != 2) {
    // Versions 1 and 2 are both accepted; the error names kFstVersion as the expected one.
    return tl::unexpected(FstError::wrong_version(kFstVersion, version));
  }
  const std::uint64_t root = common::load_u64_le(p + n - 8);
  if (root == 0 && n != 32) return tl::unexpected(FstError::format());
  // A root outside the node area can only come from damaged data.
  if (root != 0 && (root < 16 || root >= n - 16)) return tl::unexpected(FstError::format());
  Fst fst;
  fst.version_ = version;
  fst.type_ = common::load_u64_le(p + 8);
  fst.len_ = common::load_u64_le(p + n - 16);
  fst.root_ = root;
  fst.bytes_ = std::move(bytes);
  return fst;
}

tl::expected<std::optional<std::uint64_t>, FstError> fst_get(const Fst& fst, Bytes key) {
  const FstView view = fst.view();
  auto node = fst_node_at(view, fst.root_address());
  if (!node) return tl::unexpected(node.error());
  std::uint64_t sum = 0;
  for (std::uint8_t b : key) {
    auto i = fst_node_find_input(*node, b);
    // A byte with no transition means the key is absent, not an error.
    if (!i) return std::optional<std::uint64_t>{};
    auto t = fst_node_transition(*node, *i);
    if (!t) return tl::unexpected(t.error());
    sum += t->output;
    node = fst_node_at(view, t->target);
    if (!node) return tl::unexpected(node.error());
  }
  if (!node->is_final) return std::optional<std::uint64_t>{};
  // The output is the sum along the path plus the final output, e.g. transitions with 3 and 2 into
  // a final node with 0 give 5.
  return std::optional<std::uint64_t>{sum + node->final_output};
}

}  // namespace lumidex::fst
