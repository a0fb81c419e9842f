/*
 * Builds at compile time the two lookup tables between the 63 common input bytes and their indices
 * 1 to 63.
 */
#include "lumidex-fst/common_inputs.hpp"

#include <string_view>

namespace lumidex::fst {
namespace {

constexpr std::string_view kCommonInputs =
    "te/oasripcnw.hlm-du012g=:bf3y5&_4v9678k%?xCDASFIBEjPTzRNM+LOqHG";

struct Tables {
  std::array<std::uint8_t, 256> index{};
  std::array<std::uint8_t, 64> input{};
  constexpr Tables() {
    for (std::size_t i = 0; i < kCommonInputs.size(); ++i) {
      auto b = static_cast<std::uint8_t>(kCommonInputs[i]);
      // Indices start at 1, so 0 in index means no common input.
      index[b] = static_cast<std::uint8_t>(i + 1);
      input[i + 1] = b;
    }
  }
};

constexpr Tables kTables;
static_assert(kCommonInputs.size() == 63);

}  // namespace

std::uint8_t common_index(std::uint8_t byte) { return kTables.index[byte]; }
// The mask keeps any argument inside the 64-entry table.
std::uint8_t common_input(std::uint8_t index) { return kTables.input[index & 63]; }

}  // namespace lumidex::fst
