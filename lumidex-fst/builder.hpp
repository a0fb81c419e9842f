// `FstBuilder`: turns keys given in strictly increasing byte order, each with a u64 output,
// into transducer bytes. Nodes are frozen and written as soon as no later key can reach
// them; equal nodes still in the node cache are written once.
// A builder belongs to one writer thread; not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <tl/expected.hpp>

#include "lumidex-common/writer.hpp"
#include "lumidex-fst/fst_error.hpp"
#include "lumidex-fst/node_cache.hpp"

namespace lumidex::fst {

class FstBuilder {
 public:
  // A builder writing into its own byte vector; `finish_bytes` gives the bytes back.
  static tl::expected<FstBuilder, FstError> memory(std::uint64_t type = 0);
  // A builder writing into the caller's writer, which must outlive the builder. Addresses
  // count from the first header byte, whatever the writer held before.
  static tl::expected<FstBuilder, FstError> on_writer(common::Writer& writer,
                                                      std::uint64_t type = 0);

  FstBuilder(FstBuilder&&) noexcept;
  FstBuilder& operator=(FstBuilder&&) noexcept;
  ~FstBuilder();

  // Adds a key. Refuses a duplicate or smaller key without changing anything.
  tl::expected<void, FstError> insert(Bytes key, std::uint64_t output);
  tl::expected<void, FstError> add(Bytes key) { return insert(key, 0); }

  // Writes the remaining nodes, the root and the footer, and flushes the writer.
  tl::expected<void, FstError> finish();
  // `finish` for the in-memory builder: the finished bytes.
  tl::expected<ByteVec, FstError> finish_bytes();

  std::uint64_t len() const { return len_; }  // keys inserted so far
  std::uint64_t bytes_written() const { return count_; }

 private:
  struct Pending {
    std::uint8_t input;
    std::uint64_t output;
  };
  struct Entry {
    BuilderNode node;
    std::optional<Pending> last;
  };

  FstBuilder();
  tl::expected<void, FstError> start(std::uint64_t type);
  tl::expected<void, FstError> freeze_from(std::size_t depth);
  tl::expected<std::uint64_t, FstError> compile(const BuilderNode& node);
  tl::expected<void, FstError> write(Bytes bytes);
  void push_entry();

  std::unique_ptr<common::VecWriter> own_;
  common::Writer* sink_ = nullptr;
  std::uint64_t count_ = 0;
  std::vector<Entry> stack_;
  std::size_t depth_ = 0;  // entries in use; deeper entries keep their storage for reuse
  std::unique_ptr<FstNodeCache> cache_;
  ByteVec previous_;
  bool has_previous_ = false;
  std::uint64_t last_address_ = 1;
  std::uint64_t len_ = 0;
  ByteVec scratch_;
};

// Builds a set (every output 0) from keys in strictly increasing order.
tl::expected<ByteVec, FstError> build_set(const std::vector<ByteVec>& keys);

}  // namespace lumidex::fst
