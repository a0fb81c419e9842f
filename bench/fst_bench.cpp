// Transducer build and lookup over 1,000,000 keys, next to binary search over a sorted vector
// of the same keys; the counters report the transducer's bytes against the raw key bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "lumidex-fst/builder.hpp"
#include "lumidex-fst/fst.hpp"
#include "lumidex-fst/regex.hpp"
#include "lumidex-fst/stream.hpp"

namespace {

using lumidex::common::Bytes;

// Builds the key set once, on the first call. The std::set removes duplicates and keeps the keys
// in ascending byte order, so the vector is sorted for lower_bound and for inserting into the
// transducer in order.
const std::vector<std::string>& keys() {
  static const std::vector<std::string> k = [] {
    // Word-like keys: a few syllables from a small alphabet, plus a number tail now and then.
    std::mt19937_64 rng(42);
    static const char* syllables[] = {"an", "ber", "co", "de", "el", "fra", "gi", "hum", "is", "jo",
                                      "ka", "lu", "mor", "ne", "os", "pri", "qua", "ri", "st", "tu"};
    std::set<std::string> unique;
    while (unique.size() < 1'000'000) {
      std::string s;
      // Between 2 and 5 syllables.
      const int n = 2 + static_cast<int>(rng() % 4);
      for (int i = 0; i < n; ++i) s += syllables[rng() % 20];
      // About half the keys end in a number from 0 to 999.
      if (rng() % 2 == 0) s += std::to_string(rng() % 1000);
      unique.insert(std::move(s));
    }
    std::vector<std::string> out(unique.begin(), unique.end());
    return out;
  }();
  return k;
}

// Inserts every key in sorted order with its position as the value, then serializes the transducer
// to bytes.
lumidex::common::ByteVec build_fst() {
  auto b = lumidex::fst::FstBuilder::memory();
  const auto& k = keys();
  for (std::size_t i = 0; i < k.size(); ++i) {
    (void)b->insert(lumidex::common::as_bytes(k[i]), i);
  }
  return *b->finish_bytes();
}

const lumidex::fst::Fst& fst() {
  // Opened once and shared by the lookup and stream benchmarks.
  static const lumidex::fst::Fst f = *lumidex::fst::Fst::open(build_fst());
  return f;
}

// The same 4096 probes on every call (fixed seed 7), so the transducer and the binary search look
// up identical keys.
std::vector<std::string> probes() {
  std::mt19937_64 rng(7);
  const auto& k = keys();
  std::vector<std::string> out;
  for (int i = 0; i < 4096; ++i) {
    std::string p = k[rng() % k.size()];
    // No syllable and no digit contains 'x', which is what keeps these probes out of the key set.
    if (i % 4 == 3) p += "x";  // a quarter of the probes are absent
    out.push_back(std::move(p));
  }
  return out;
}

void BM_FstBuild(benchmark::State& state) {
  std::size_t raw = 0;
  // Sum of the key lengths, the baseline for the fst_to_raw ratio.
  for (const auto& k : keys()) raw += k.size();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto out = build_fst();
    // Keeps the size of the last build for the counters.
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys().size()));
  state.counters["keys"] = static_cast<double>(keys().size());
  state.counters["raw_key_bytes"] = static_cast<double>(raw);
  state.counters["fst_bytes"] = static_cast<double>(bytes);
  // A ratio below 1 means the transducer takes fewer bytes than the concatenated keys.
  state.counters["fst_to_raw"] = static_cast<double>(bytes) / static_cast<double>(raw);
}
BENCHMARK(BM_FstBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FstLookup(benchmark::State& state) {
  const auto& f = fst();
  const auto p = probes();
  std::size_t i = 0, found = 0;
  for (auto _ : state) {
    // Masking with 4095 cycles through the 4096 probes without a modulo.
    auto r = lumidex::fst::fst_get(f, lumidex::common::as_bytes(p[i++ & 4095]));
    // Counts only successful lookups that found a value; found is kept alive below so the lookups
    // are not optimized away.
    found += r && *r;
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_FstLookup);

void BM_SortedVectorBinarySearch(benchmark::State& state) {
  const auto& k = keys();
  const auto p = probes();
  std::size_t i = 0, found = 0;
  for (auto _ : state) {
    const auto& probe = p[i++ & 4095];
    auto it = std::lower_bound(k.begin(), k.end(), probe);
    found += it != k.end() && *it == probe;
    benchmark::DoNotOptimize(it);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_SortedVectorBinarySearch);

void BM_FstStreamAll(benchmark::State& state) {
  const auto& f = fst();
  lumidex::fst::AlwaysMatch all;
  for (auto _ : state) {
    // AlwaysMatch accepts every key, so the loop walks the whole transducer; it stops at the end
    // or on an error.
    auto s = lumidex::fst::fst_stream_open(f, all);
    std::size_t n = 0;
    while (true) {
      auto item = s.next();
      if (!item || !*item) break;
      ++n;
    }
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys().size()));
}
BENCHMARK(BM_FstStreamAll)->Unit(benchmark::kMillisecond);

void BM_FstRegexStream(benchmark::State& state) {
  const auto& f = fst();
  // Builds the regex once, outside the timed loop; only the stream over matching keys is timed,
  // and no item count is reported.
  auto re = *lumidex::fst::Regex::build("ber.*(os|tu)[0-9]+");
  for (auto _ : state) {
    auto s = lumidex::fst::fst_stream_open(f, re);
    std::size_t n = 0;
    while (true) {
      auto item = s.next();
      if (!item || !*item) break;
      ++n;
    }
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_FstRegexStream)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
