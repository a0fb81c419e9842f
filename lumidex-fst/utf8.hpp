// Small UTF-8 helpers of the transducer code: validation and decoding of one scalar value
// (both by the platform decoder), and encoding. Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace lumidex::fst {

bool is_valid_utf8(std::span<const std::uint8_t> bytes);

// Decodes the scalar value at `pos` and advances `pos`; none for an invalid sequence.
std::optional<char32_t> decode_utf8(std::span<const std::uint8_t> bytes, std::size_t& pos);

// Appends the UTF-8 encoding of a scalar value (which must not be a surrogate).
void append_utf8(std::string& out, char32_t c);

// Writes the encoding into `out` (room for 4) and returns its length.
std::size_t encode_utf8(char32_t c, std::uint8_t* out);

}  // namespace lumidex::fst
