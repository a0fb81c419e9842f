// The draw of generate_psk, over any source of 64-bit random values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillstone_server::auth {

inline constexpr std::string_view kPskAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
inline constexpr std::size_t kPskLength = 44;

// Multiply-and-shift with rejection: a 64-bit draw times 62 as a 128-bit product gives the
// index in its high half; draws whose low half falls in the biased zone are discarded.
template <class Random>
std::string generate_psk(Random&& next_u64) {
  constexpr unsigned __int128 kRange = kPskAlphabet.size();
  constexpr std::uint64_t kZone = static_cast<std::uint64_t>(62) << 58;  // 62 * 2^58
  std::string key;
  key.reserve(kPskLength);
  while (key.size() < kPskLength) {
    const unsigned __int128 product = static_cast<unsigned __int128>(next_u64()) * kRange;
    const auto low = static_cast<std::uint64_t>(product);
    if (low >= kZone) continue;
    key.push_back(kPskAlphabet[static_cast<std::size_t>(product >> 64)]);
  }
  return key;
}

}  // namespace quillstone_server::auth
