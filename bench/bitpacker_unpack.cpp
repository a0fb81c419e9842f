// Bit unpacking throughput: integers per second of the 32-value block decoders and of range
// filtering, next to memcpy of the same number of bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "lumidex-bitpacker/bit_unpacker.hpp"
#include "lumidex-bitpacker/bitpacker.hpp"
#include "lumidex-bitpacker/unpack32.hpp"

namespace {

// 65536 values, a multiple of 32, so the block loop below runs 2048 whole blocks and leaves no
// tail.
constexpr std::size_t kValues = 1 << 16;

// Packs kValues random values of the given width with BitPacker, seeding the generator with the
// width so each width gets the same data on every run.
lumidex::common::ByteVec packed(std::uint32_t num_bits) {
  std::mt19937_64 rng(num_bits);
  // Width 64 is handled apart because shifting 1 by 64 is undefined.
  const std::uint64_t mask = num_bits == 64 ? ~0ull : (1ull << num_bits) - 1;
  lumidex::common::ByteVec out;
  lumidex::bitpacker::BitPacker p;
  for (std::size_t i = 0; i < kValues; ++i) p.write(rng() & mask, num_bits, out);
  p.flush(out);
  out.resize(out.size() + lumidex::bitpacker::kUnpack32Avx2Slack);  // the AVX2 decoder's read slack
  return out;
}

template <void (*Decode)(std::uint32_t, const std::uint8_t*, std::uint32_t*)>
void BM_Unpack32(benchmark::State& state) {
  const auto bits = static_cast<std::uint32_t>(state.range(0));
  // Only the AVX2 instantiation can be skipped; the scalar one runs on any machine.
  if (Decode == &lumidex::bitpacker::unpack32_avx2 && !lumidex::bitpacker::has_avx2()) {
    state.SkipWithError("no AVX2");
    return;
  }
  const auto data = packed(bits);
  std::vector<std::uint32_t> out(kValues);
  for (auto _ : state) {
    const std::uint8_t* in = data.data();
    // A block of 32 values of w bits fills 32*w/8 = 4*w bytes, so at 13 bits each block starts 52
    // bytes after the previous one.
    for (std::size_t b = 0; b < kValues / 32; ++b) {
      Decode(bits, in, out.data() + 32 * b);
      in += 4 * bits;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kValues));
  // The byte count includes the AVX2 slack appended by packed.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void BM_GetOneByOne(benchmark::State& state) {
  const auto bits = static_cast<std::uint32_t>(state.range(0));
  const auto data = packed(bits);
  const lumidex::bitpacker::BitUnpacker u(bits);
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (std::uint32_t i = 0; i < kValues; ++i) sum += u.get(i, data);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kValues));
}

void BM_IdsForValueRange(benchmark::State& state) {
  const auto bits = static_cast<std::uint32_t>(state.range(0));
  const auto data = packed(bits);
  const lumidex::bitpacker::BitUnpacker u(bits);
  std::vector<std::uint32_t> out;
  // The widths registered for this benchmark are at most 20, so this shift never reaches 64; at 7
  // bits, mask 127 gives the range [31, 63].
  const std::uint64_t mask = (1ull << bits) - 1;
  for (auto _ : state) {
    (void)u.get_ids_for_value_range(mask / 4, mask / 2, 0, kValues, data, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kValues));
}

// memcpy of the bytes one block decoding pass reads, as the reference speed.
void BM_MemcpySameBytes(benchmark::State& state) {
  const auto bits = static_cast<std::uint32_t>(state.range(0));
  auto data = packed(bits);
  // Drops the slack again so that only the packed stream bytes are copied.
  data.resize(data.size() - lumidex::bitpacker::kUnpack32Avx2Slack);
  std::vector<std::uint8_t> out(data.size());
  for (auto _ : state) {
    std::memcpy(out.data(), data.data(), data.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kValues));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

}  // namespace

BENCHMARK_TEMPLATE(BM_Unpack32, lumidex::bitpacker::unpack32_scalar)->Arg(1)->Arg(7)->Arg(13)->Arg(20)->Arg(32);
BENCHMARK_TEMPLATE(BM_Unpack32, lumidex::bitpacker::unpack32_avx2)->Arg(1)->Arg(7)->Arg(13)->Arg(20)->Arg(32);
// Widths 33 and 56 exceed 32 bits and go through get's 64-bit word read, which the block decoders
// do not take.
BENCHMARK(BM_GetOneByOne)->Arg(7)->Arg(13)->Arg(33)->Arg(56);
BENCHMARK(BM_IdsForValueRange)->Arg(7)->Arg(13)->Arg(20);
BENCHMARK(BM_MemcpySameBytes)->Arg(1)->Arg(7)->Arg(13)->Arg(20)->Arg(32);

BENCHMARK_MAIN();
