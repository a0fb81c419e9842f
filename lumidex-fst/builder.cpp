/*
 * Builds transducer bytes incrementally by keeping a stack of unfinished nodes along the last key,
 * one entry per byte. Each new key first walks the prefix it shares with the previous key, moving
 * outputs towards the root. Entries past that prefix can no longer change, so `freeze_from`
 * compiles them deepest first through `compile` and hands each address to the parent's pending
 * transition. `finish` freezes the rest, writes the root and then a footer of key count and root
 * address after the 16-byte header that `start` wrote.
 */
#include "lumidex-fst/builder.hpp"

#include <algorithm>
#include <cstring>

#include "lumidex-fst/common_inputs.hpp"

namespace lumidex::fst {
namespace {

// -1, 0 or 1: bytewise order, a proper prefix first.
int compare_keys(Bytes a, Bytes b) {
  // With n = 0 memcmp is not called; e.g. "ab" against "abc" has 2 equal bytes, then the shorter
  // key sorts first and the result is -1.
  std::size_t n = std::min(a.size(), b.size());
  int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
  if (c != 0) return c < 0 ? -1 : 1;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace

FstBuilder::FstBuilder() = default;
FstBuilder::FstBuilder(FstBuilder&&) noexcept = default;
FstBuilder& FstBuilder::operator=(FstBuilder&&) noexcept = default;
FstBuilder::~FstBuilder() = default;

tl::expected<FstBuilder, FstError> FstBuilder::memory(std::uint64_t type) {
  FstBuilder b;
  // The vector writer lives on the heap, so sink_ still points at it after the builder is moved
  // out on return.
  b.own_ = std::make_unique<common::VecWriter>();
  b.sink_ = b.own_.get();
  if (auto r = b.start(type); !r) return tl::unexpected(r.error());
  return b;
}

tl::expected<FstBuilder, FstError> FstBuilder::on_writer(common::Writer& writer, std::uint64_t type) {
  FstBuilder b;
  b.sink_ = &writer;
  if (auto r = b.start(type); !r) return tl::unexpected(r.error());
  return b;
}

tl::expected<void, FstError> FstBuilder::start(std::uint64_t type) {
  cache_ = std::make_unique<FstNodeCache>();
  stack_.reserve(64);
  depth_ = 0;
  push_entry();  // the root
  ByteVec header;
  // Header of version 2 then the type, 16 bytes, so count_ makes the first node address 16, the
  // lowest one the reader accepts.
  common::append_u64_le(header, 2);
  common::append_u64_le(header, type);
  return write(header);
}

tl::expected<void, FstError> FstBuilder::write(Bytes bytes) {
  if (auto r = sink_->write_all(bytes); !r) return tl::unexpected(FstError::from_io(r.error()));
  count_ += bytes.size();
  return {};
}

void FstBuilder::push_entry() {
  if (depth_ == stack_.size()) stack_.emplace_back();
  Entry& e = stack_[depth_++];
  e.node.is_final = false;
  e.node.final_output = 0;
  e.node.trans.clear();
  e.last.reset();
}

tl::expected<void, FstError> FstBuilder::insert(Bytes key, std::uint64_t output) {
  if (has_previous_) {
    int c = compare_keys(key, previous_);
    if (c == 0) return tl::unexpected(FstError::duplicate_key(key));
    if (c < 0) return tl::unexpected(FstError::out_of_order(previous_, key));
  }
  has_previous_ = true;
  previous_.assign(key.begin(), key.end());

  // An empty key can only come first, since every other key sorts after it; it just makes the root
  // final.
  if (key.empty()) {
    len_ = 1;
    stack_[0].node.is_final = true;
    stack_[0].node.final_output = output;
    return {};
  }

  // Walk the common prefix, pushing outputs towards the root: each shared transition keeps
  // the smaller of its output and what is left to place, and the excess moves one level down.
  std::size_t i = 0;
  std::uint64_t o = output;
  // Example: "ab" with 5, then "ac" with 3: the root's pending 'a' keeps 3, o becomes 0, and the
  // excess 2 moves to the pending 'b' below, so "ab" still sums to 5; 'b' differs from 'c', so the
  // walk stops at i = 1.
  while (i < key.size() && i < depth_ && stack_[i].last && stack_[i].last->input == key[i]) {
    Pending& p = *stack_[i].last;
    std::uint64_t common = std::min(p.output, o);
    std::uint64_t excess = p.output - common;
    p.output = common;
    o -= common;
    if (excess != 0 && i + 1 < depth_) {
      Entry& next = stack_[i + 1];
      // Every path out of the next node passes this transition, so the excess goes onto its final
      // output and onto each of its transitions, compiled or pending.
      if (next.node.is_final) next.node.final_output += excess;
      for (auto& t : next.node.trans) t.output += excess;
      if (next.last) next.last->output += excess;
    }
    ++i;
  }

  ++len_;
  // Entries deeper than i lie only on the previous key, so no later key can reach them and they
  // are written now.
  if (auto r = freeze_from(i); !r) return r;

  // The first differing byte takes the remaining output o, the further bytes take 0, and the new
  // last node is final.
  stack_[i].last = Pending{key[i], o};
  for (std::size_t j = i + 1; j < key.size(); ++j) {
    push_entry();
    stack_[depth_ - 1].last = Pending{key[j], 0};
  }
  push_entry();
  stack_[depth_ - 1].node.is_final = true;
  return {};
}

tl::expected<void, FstError> FstBuilder::freeze_from(std::size_t d) {
  std::uint64_t addr = 1;
  // Deepest entry first: each compiled address becomes the target of the pending transition one
  // level up.
  while (depth_ > d + 1) {
    Entry& e = stack_[depth_ - 1];
    if (e.last) {
      e.node.trans.push_back({e.last->input, e.last->output, addr});
      e.last.reset();
    }
    auto compiled = compile(e.node);
    if (!compiled) return tl::unexpected(compiled.error());
    addr = *compiled;
    --depth_;
  }
  Entry& top = stack_[d];
  if (top.last) {
    top.node.trans.push_back({top.last->input, top.last->output, addr});
    top.last.reset();
  }
  return {};
}

tl::expected<std::uint64_t, FstError> FstBuilder::compile(const BuilderNode& node) {
  // A final node with no transitions and no output is never written; address 0 stands for it.
  if (node.is_final && node.trans.empty() && node.final_output == 0) return 0;
  auto found = cache_->find(node);
  if (found.hit) return found.address;

  scratch_.clear();
  const std::uint64_t start = count_;
  const std::size_t n = node.trans.size();
  if (n == 1 && !node.is_final) {
    const BuilderTransition& t = node.trans[0];
    const std::uint8_t idx = common_index(t.input);
    // When the target is the node written just before, it is the byte right below this node, so no
    // target is stored: only the state 0xC0 | idx, plus the input byte when it has no common
    // index.
    if (t.output == 0 && t.target == last_address_) {
      if (idx == 0) scratch_.push_back(t.input);
      scratch_.push_back(static_cast<std::uint8_t>(0xC0 | idx));
    } else {
      const std::uint8_t osize = t.output == 0 ? 0 : pack_size(t.output);
      // Targets are stored as the distance back from this node's first byte, e.g. start 100 and
      // target 57 give delta 43 in one byte; 0 means the empty final node.
      const std::uint64_t delta = t.target == 0 ? 0 : start - t.target;
      const std::uint8_t tsize = pack_size(delta);
      if (osize) pack_into(scratch_, t.output, osize);
      pack_into(scratch_, delta, tsize);
      scratch_.push_back(static_cast<std::uint8_t>(tsize << 4 | osize));
      if (idx == 0) scratch_.push_back(t.input);
      scratch_.push_back(static_cast<std::uint8_t>(0x80 | idx));
    }
  } else {
    bool any_output = node.final_output != 0;
    for (const auto& t : node.trans) any_output = any_output || t.output != 0;
    std::uint8_t osize = 0;
    if (any_output) {
      osize = node.is_final ? pack_size(node.final_output) : 1;
      for (const auto& t : node.trans) osize = std::max(osize, pack_size(t.output));
    }
    std::uint8_t tsize = 0;
    for (const auto& t : node.trans) {
      tsize = std::max(tsize, pack_size(t.target == 0 ? 0 : start - t.target));
    }
    if (node.is_final && osize) pack_into(scratch_, node.final_output, osize);
    // Each block is written in reverse transition order, so reading backwards from the state byte
    // meets transition 0 first.
    if (osize) {
      for (std::size_t i = n; i-- > 0;) pack_into(scratch_, node.trans[i].output, osize);
    }
    for (std::size_t i = n; i-- > 0;) {
      const auto& t = node.trans[i];
      pack_into(scratch_, t.target == 0 ? 0 : start - t.target, tsize);
    }
    for (std::size_t i = n; i-- > 0;) scratch_.push_back(node.trans[i].input);
    // Above 32 transitions a 256-byte table maps each input byte to its transition index, with 255
    // for bytes that have none.
    if (n > 32) {
      std::size_t base = scratch_.size();
      scratch_.resize(base + 256, 255);
      for (std::size_t i = 0; i < n; ++i) {
        scratch_[base + node.trans[i].input] = static_cast<std::uint8_t>(i);
      }
    }
    scratch_.push_back(static_cast<std::uint8_t>(tsize << 4 | osize));
    // Counts 1 to 63 fit in the state byte's low six bits; otherwise a count byte follows, with
    // 256 stored as 1 (one transition never needs it) and 0 for a node without transitions.
    const bool in_state = n >= 1 && n <= 63;
    if (!in_state) scratch_.push_back(static_cast<std::uint8_t>(n == 256 ? 1 : n));
    scratch_.push_back(static_cast<std::uint8_t>((node.is_final ? 0x40 : 0) |
                                                 (in_state ? n : 0)));
  }
  if (auto r = write(scratch_); !r) return tl::unexpected(r.error());
  // A node's address is its last byte, the state byte, where the reader starts.
  const std::uint64_t address = count_ - 1;
  last_address_ = address;
  cache_->set_address(found.cell, address);
  return address;
}

tl::expected<void, FstError> FstBuilder::finish() {
  if (auto r = freeze_from(0); !r) return r;
  auto root = compile(stack_[0].node);
  if (!root) return tl::unexpected(root.error());
  ByteVec footer;
  common::append_u64_le(footer, len_);
  // Example: only the empty key with output 0 gives root address 0 and 32 bytes in all, the one
  // case where the reader accepts a zero root.
  common::append_u64_le(footer, *root);
  if (auto r = write(footer); !r) return r;
  if (auto r = sink_->flush(); !r) return tl::unexpected(FstError::from_io(r.error()));
  return {};
}

tl::expected<ByteVec, FstError> FstBuilder::finish_bytes() {
  if (auto r = finish(); !r) return tl::unexpected(r.error());
  // A builder on a caller's writer has no vector of its own, so it returns an empty vector.
  if (!own_) return ByteVec{};
  return own_->take();
}

tl::expected<ByteVec, FstError> build_set(const std::vector<ByteVec>& keys) {
  auto b = FstBuilder::memory();
  if (!b) return tl::unexpected(b.error());
  for (const auto& k : keys) {
    if (auto r = b->add(k); !r) return tl::unexpected(r.error());
  }
  return b->finish_bytes();
}

}  // namespace lumidex::fst
