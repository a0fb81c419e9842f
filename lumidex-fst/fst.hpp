// `Fst`: an opened transducer, an ordered map from byte keys to u64 outputs kept in its
// compact byte form (shared, not copied), and its exact lookup `fst_get`.
// Immutable once opened; any number of threads may look up at the same time.
#pragma once

#include <cstdint>
#include <optional>

#include <tl/expected.hpp>

#include "lumidex-common/owned_bytes.hpp"
#include "lumidex-fst/fst_error.hpp"
#include "lumidex-fst/node.hpp"

namespace lumidex::fst {

inline constexpr std::uint64_t kFstVersion = 2;

class Fst {
 public:
  Fst() = default;

  // Checks the length (at least 32), the version (1 or 2), a zero root only in an FST of
  // exactly 32 bytes, and that the root lies inside the node area.
  static tl::expected<Fst, FstError> open(common::OwnedBytes bytes);
  static tl::expected<Fst, FstError> open(ByteVec bytes) {
    return open(common::OwnedBytes::from_vec(std::move(bytes)));
  }

  std::uint64_t version() const { return version_; }
  std::uint64_t type() const { return type_; }
  std::uint64_t len() const { return len_; }  // number of keys
  std::uint64_t root_address() const { return root_; }
  const common::OwnedBytes& bytes() const { return bytes_; }
  FstView view() const { return {bytes_.data(), bytes_.size() - 16, version_}; }

  tl::expected<FstNode, FstError> root() const { return fst_node_at(view(), root_); }

 private:
  common::OwnedBytes bytes_;
  std::uint64_t version_ = kFstVersion;
  std::uint64_t type_ = 0;
  std::uint64_t len_ = 0;
  std::uint64_t root_ = 0;
};

// The key's output, or none when the key is absent; `Corrupted` for damaged node bytes.
tl::expected<std::optional<std::uint64_t>, FstError> fst_get(const Fst& fst, Bytes key);

}  // namespace lumidex::fst
