// Field norms: one byte per document and field, a token count compressed by a fixed table of
// 256 strictly increasing counts (exact up to 40, then steps doubling every 8 entries).
// Pure functions over a constant table; safe from any thread.
#pragma once

#include <array>
#include <cstdint>

namespace lumidex::fieldnorm {

// The 256 token counts.
const std::array<std::uint32_t, 256>& fieldnorm_table();

inline std::uint32_t id_to_fieldnorm(std::uint8_t id) { return fieldnorm_table()[id]; }

// The id of the largest table entry not above the count.
std::uint8_t fieldnorm_to_id(std::uint32_t count);

}  // namespace lumidex::fieldnorm
