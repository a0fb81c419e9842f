// Test helper: golden bytes written as hex strings ("05 01 00 40"), decoded by the engine's
// one hex codec.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lumidex-common/hex.hpp"

namespace lumidex::testing {

inline std::vector<std::uint8_t> hex(std::string_view text) { return common::hex_decode(text); }

inline std::string to_hex(const std::vector<std::uint8_t>& bytes) { return common::hex_encode(bytes); }

inline std::vector<std::uint8_t> bytes_of(std::string_view s) {
  return {s.begin(), s.end()};
}

}  // namespace lumidex::testing
