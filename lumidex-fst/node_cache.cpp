#include "lumidex-fst/node_cache.hpp"

#include <utility>

namespace lumidex::fst {
namespace {

bool same_node(const BuilderNode& a, const BuilderNode& b) {
  return a.is_final == b.is_final && a.final_output == b.final_output && a.trans == b.trans;
}

}  // namespace

FstNodeCache::FstNodeCache() : cells_(2 * kBuckets) {}

std::uint64_t FstNodeCache::hash(const BuilderNode& n) {
  constexpr std::uint64_t kPrime = 0x100000001b3ULL;
  std::uint64_t h = 0xcbf29ce484222325ULL;
  auto mix = [&](std::uint64_t v) { h = (h ^ v) * kPrime; };
  mix(n.is_final ? 1 : 0);
  mix(n.final_output);
  for (const auto& t : n.trans) {
    mix(t.input);
    mix(t.output);
    mix(t.target);
  }
  return h;
}

FstNodeCache::Lookup FstNodeCache::find(const BuilderNode& node) {
  const std::size_t bucket = hash(node) % kBuckets;
  Cell& first = cells_[2 * bucket];
  Cell& second = cells_[2 * bucket + 1];
  if (first.address != kEmpty && same_node(first.node, node)) {
    return {true, first.address, 0};
  }
  if (second.address != kEmpty && same_node(second.node, node)) {
    std::swap(first, second);
    return {true, first.address, 0};
  }
  // Miss: the least recently used cell takes the node and moves to the front. The cell keeps
  // its transition storage, so reuse does not allocate once it has grown.
  std::swap(first, second);
  first.node.is_final = node.is_final;
  first.node.final_output = node.final_output;
  first.node.trans.assign(node.trans.begin(), node.trans.end());
  first.address = kEmpty;
  return {false, 0, 2 * bucket};
}

}  // namespace lumidex::fst
