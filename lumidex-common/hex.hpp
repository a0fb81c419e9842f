// Hexadecimal forms of byte strings ("80 2C 82"), used by tests and debug output.
// Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "lumidex-common/bytes.hpp"

namespace lumidex::common {

// Decodes pairs of hex digits; blanks between them are ignored. Aborts on other characters
// (the inputs are literals written by developers).
ByteVec hex_decode(std::string_view hex);
// Upper-case pairs separated by single blanks.
std::string hex_encode(Bytes data);

}  // namespace lumidex::common
