/*
 * Builds the 256-entry id-to-count table at compile time and maps a count to an id by binary
 * search over it.
 */
#include "lumidex/fieldnorm/fieldnorm_table.hpp"

#include <algorithm>

namespace lumidex::fieldnorm {

namespace {

constexpr std::array<std::uint32_t, 256> make_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i <= 40; ++i) table[i] = i;
  for (std::uint32_t i = 41; i < 256; ++i) {
    // The step is 2 for ids 41 to 48 and 4 for 49 to 56: table[48] is 56 and table[49] is 60.
    table[i] = table[i - 1] + (std::uint32_t{1} << (1 + (i - 41) / 8));
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kTable = make_table();
static_assert(kTable[41] == 42 && kTable[57] == 96 && kTable[128] == 32792 &&
              kTable[255] == 2013265944);

}  // namespace

const std::array<std::uint32_t, 256>& fieldnorm_table() { return kTable; }

std::uint8_t fieldnorm_to_id(std::uint32_t count) {
  // The first entry above the count, minus one; entry 0 is 0, so the result is >= 0.
  const auto it = std::upper_bound(kTable.begin(), kTable.end(), count);
  // Count 43: the first entry above it is table[42] = 44, so the id is 41. Counts from table[255]
  // up hit end, giving 255.
  return static_cast<std::uint8_t>((it - kTable.begin()) - 1);
}

}  // namespace lumidex::fieldnorm
