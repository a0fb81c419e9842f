// Test helper: bytes written as hex pairs ("22 ff 22"), blanks ignored; decoded by the one
// hex helper of the platform tests.
#pragma once

#include <string>
#include <string_view>

#include "platform/text/tests/test_bytes.hpp"

namespace platform::json::testing {

inline std::string from_hex(std::string_view hex) { return text::testing::bytes_from_hex(hex); }

}  // namespace platform::json::testing
