// Sorted string table lookups per second over 1,000,000 keys: the block of a key through the
// block index, then a scan of that block, next to binary search over the sorted keys.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "lumidex-sstable/dictionary.hpp"
#include "lumidex-sstable/writer.hpp"

namespace {

using lumidex::common::ByteVec;
using lumidex::fst::StreamBound;
namespace sst = lumidex::sstable;

// Draws 1,000,000 keys of the form "column." plus a number below 100,000,000, then sorts them and
// removes duplicates, so slightly fewer keys may remain. The order is byte order, so "column.10"
// comes before "column.9".
const std::vector<ByteVec>& keys() {
  static const std::vector<ByteVec> k = [] {
    std::mt19937_64 rng(42);
    std::vector<std::string> s;
    s.reserve(1'000'000);
    for (int i = 0; i < 1'000'000; ++i) {
      std::string key = "column." + std::to_string(rng() % 100000000);
      s.push_back(std::move(key));
    }
    std::sort(s.begin(), s.end());
    s.erase(std::unique(s.begin(), s.end()), s.end());
    std::vector<ByteVec> out;
    for (auto& x : s) out.emplace_back(x.begin(), x.end());
    return out;
  }();
  return k;
}

// Gives each key a range value that follows on from the previous one: keys of lengths 12 and 14
// get [0, 12) and [12, 26).
ByteVec build_table() {
  ByteVec out;
  lumidex::common::VecWriter sink(&out);
  sst::SSTableWriter w(sink, sst::SSTableValueKind::Ranges);
  std::uint64_t offset = 0;
  for (const auto& k : keys()) {
    (void)w.insert_range(k, {offset, offset + k.size()});
    offset += k.size();
  }
  (void)w.finish();
  return out;
}

const sst::SSTableDictionary& dict() {
  // Opened once, from an owned copy of the built table, and shared by the lookup and scan
  // benchmarks.
  static const sst::SSTableDictionary d =
      *sst::SSTableDictionary::open_bytes(lumidex::common::OwnedBytes::from_vec(build_table()));
  return d;
}

// The ordinal of a key, or none.
std::optional<std::uint64_t> term_ord(const sst::SSTableDictionary& d, const ByteVec& key) {
  // The block index gives the block that may hold the key and that block's first ordinal. The
  // reader is then advanced entry by entry, each entry applied onto current, and the ordinal rises
  // by one for each key passed.
  auto block = d.index().block_for_key(key);
  if (!block || !*block) return std::nullopt;
  auto r = d.slice_for_range(StreamBound::included(key), StreamBound::included(key), std::nullopt,
                             sst::SSTableValueKind::Ranges);
  if (!r) return std::nullopt;
  ByteVec current;
  std::uint64_t ord = (**block).first_ordinal;
  while (true) {
    auto more = r->advance();
    if (!more || !*more) return std::nullopt;
    if (!r->apply_to(current)) return std::nullopt;
    if (current == key) return ord;
    // The keys are sorted, so passing the key without a match means it is absent.
    if (current > key) return std::nullopt;
    ++ord;
  }
}

void BM_SSTableBuild(benchmark::State& state) {
  std::size_t raw = 0;
  for (const auto& k : keys()) raw += k.size();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto t = build_table();
    bytes = t.size();
    benchmark::DoNotOptimize(t.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys().size()));
  state.counters["raw_key_bytes"] = static_cast<double>(raw);
  state.counters["table_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SSTableBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SSTableLookup(benchmark::State& state) {
  const auto& d = dict();
  std::mt19937_64 rng(7);
  std::vector<ByteVec> probes;
  // Every probe is a present key, so each lookup walks to a match.
  for (int i = 0; i < 1024; ++i) probes.push_back(keys()[rng() % keys().size()]);
  std::size_t i = 0, found = 0;
  for (auto _ : state) {
    auto ord = term_ord(d, probes[i++ & 1023]);
    found += ord.has_value();
    benchmark::DoNotOptimize(ord);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_SSTableLookup);

// Only positions the iterator and does not check equality, unlike the transducer benchmark.
void BM_SortedVectorBinarySearch(benchmark::State& state) {
  const auto& k = keys();
  std::mt19937_64 rng(7);
  std::vector<ByteVec> probes;
  for (int i = 0; i < 1024; ++i) probes.push_back(k[rng() % k.size()]);
  std::size_t i = 0;
  for (auto _ : state) {
    auto it = std::lower_bound(k.begin(), k.end(), probes[i++ & 1023]);
    benchmark::DoNotOptimize(it);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_SortedVectorBinarySearch);

void BM_SSTableScanAll(benchmark::State& state) {
  const auto& d = dict();
  for (auto _ : state) {
    // apply_to rebuilds each key into key, so the scan pays for decoding every key, not just for
    // stepping through entries.
    auto r = d.slice_for_range({}, {}, std::nullopt, sst::SSTableValueKind::Ranges);
    ByteVec key;
    std::size_t n = 0;
    while (true) {
      auto more = r->advance();
      if (!more || !*more) break;
      (void)r->apply_to(key);
      ++n;
    }
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys().size()));
}
BENCHMARK(BM_SSTableScanAll)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
